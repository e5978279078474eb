#include "BlockRows.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Dataset.h"

namespace qvrs {

std::vector<int> BlockRows::BandsFor(const Dataset& dataset, int* blockHeight) {
    std::vector<int> gdalBands;
    if (dataset.gdal == nullptr || dataset.bands.empty() ||
        !EQUAL(GDALGetDriverShortName(GDALGetDatasetDriver(dataset.gdal)), "GTiff")) {
        return gdalBands;
    }
    int blockWidth = 0;
    int height = 0;
    GDALGetBlockSize(dataset.bands[0].gdalBand, &blockWidth, &height);
    for (const Band& band : dataset.bands) {
        int w = 0;
        int h = 0;
        GDALGetBlockSize(band.gdalBand, &w, &h);
        if (band.transform != Transform::None || GDALGetRasterDataType(band.gdalBand) != GDT_Byte ||
            h != height) {
            return {};
        }
        gdalBands.push_back(GDALGetBandNumber(band.gdalBand));
    }
    const std::int64_t bytes =
        std::int64_t{dataset.width} * std::min(height, dataset.height) * dataset.bands.size();
    if (height <= 1 || bytes > kMaxBytes) {
        return {};
    }
    *blockHeight = height;
    return gdalBands;
}

BlockRows::BlockRows(GDALDatasetH dataset, int width, int height, int blockHeight,
                     std::vector<int> gdalBands)
    : dataset_(dataset),
      width_(width),
      height_(height),
      blockHeight_(blockHeight),
      gdalBands_(std::move(gdalBands)) {}

bool BlockRows::Load(int blockRow) {
    const int top = blockRow * blockHeight_;
    const int rows = std::min(blockHeight_, height_ - top);
    const std::size_t plane = static_cast<std::size_t>(width_) * rows;
    samples_.resize(plane * gdalBands_.size());
    loaded_ = -1;
    if (GDALDatasetRasterIO(dataset_, GF_Read, 0, top, width_, rows, samples_.data(), width_, rows,
                            GDT_Byte, static_cast<int>(gdalBands_.size()), gdalBands_.data(), 1,
                            width_, static_cast<int>(plane)) != CE_None) {
        failed_ = blockRow;
        return false;
    }
    loaded_ = blockRow;
    return true;
}

bool BlockRows::Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) {
    const int blockRow = y / blockHeight_;
    if (blockRow == failed_ || (blockRow != loaded_ && !Load(blockRow))) {
        return false;
    }
    const int top = blockRow * blockHeight_;
    const std::size_t rows = static_cast<std::size_t>(std::min(blockHeight_, height_ - top));
    const std::uint8_t* row =
        samples_.data() + (static_cast<std::size_t>(band) * rows + (y - top)) * width_ + xOff;
    if (pixelSpace == 1) {
        std::memcpy(out, row, static_cast<std::size_t>(xSize));
    } else {
        for (int x = 0; x < xSize; ++x) {
            out[static_cast<std::size_t>(x) * pixelSpace] = row[x];
        }
    }
    return true;
}

}  // namespace qvrs
