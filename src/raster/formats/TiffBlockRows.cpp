#include "TiffBlockRows.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "BandPixels.h"
#include "GdalScope.h"
#include "Presentation.h"
#include "Tiff.h"
#include "Workers.h"

namespace qvrs {

std::vector<int> BlockRows::BandsFor(const Presentation& presented, int* blockHeight,
                                     int* scaledMax) {
    std::vector<int> gdalBands;
    if (!presented.gdal || presented.bands.empty() ||
        !EQUAL(GDALGetDriverShortName(GDALGetDatasetDriver(presented.gdal.get())), "GTiff")) {
        return gdalBands;
    }
    int blockWidth = 0;
    int height = 0;
    GDALGetBlockSize(presented.bands[0].gdalBand, &blockWidth, &height);
    // Every band bytes as stored, or every band deeper samples scaled alike.
    const int max = presented.bands[0].scaledMax;
    for (const Band& band : presented.bands) {
        int w = 0;
        int h = 0;
        GDALGetBlockSize(band.gdalBand, &w, &h);
        const GDALDataType type = GDALGetRasterDataType(band.gdalBand);
        const bool stored = max == 0 && band.pixels == nullptr && type == GDT_Byte;
        const bool scaled = max > 0 && band.scaledMax == max && type == GDT_UInt16;
        if (!(stored || scaled) || h != height) {
            return {};
        }
        gdalBands.push_back(GDALGetBandNumber(band.gdalBand));
    }
    const std::int64_t bytes =
        std::int64_t{presented.width} * std::min(height, presented.height) * presented.bands.size();
    if (height <= 1 || bytes > kMaxBytes) {
        return {};
    }
    *blockHeight = height;
    *scaledMax = max;
    return gdalBands;
}

std::unique_ptr<BlockRows> BlockRows::For(const Presentation& presented, std::string name,
                                          int threads) {
    int blockHeight = 0;
    int scaledMax = 0;
    std::vector<int> gdalBands = BandsFor(presented, &blockHeight, &scaledMax);
    if (gdalBands.empty()) {
        return nullptr;
    }
    return std::make_unique<BlockRows>(presented.gdal.get(), std::move(name), presented.width,
                                       presented.height, blockHeight, std::move(gdalBands), threads,
                                       scaledMax);
}

BlockRows::BlockRows(GDALDatasetH dataset, std::string name, int width, int height, int blockHeight,
                     std::vector<int> gdalBands, int threads, int scaledMax)
    : dataset_(dataset),
      name_(std::move(name)),
      width_(width),
      height_(height),
      blockHeight_(blockHeight),
      gdalBands_(std::move(gdalBands)),
      maxThreads_(threads),
      scaledMax_(scaledMax) {
    int ignored = 0;
    GDALGetBlockSize(GDALGetRasterBand(dataset, gdalBands_[0]), &blockWidth_, &ignored);
}

BlockRows::~BlockRows() {
    for (GDALDatasetH helper : helpers_) {
        GDALClose(helper);
    }
}

int BlockRows::Helpers(int count) {
    while (static_cast<int>(helpers_.size()) < count) {
        GdalCallScope scope;
        GDALDatasetH helper = OpenTiff(name_.c_str());
        // The same image, or none: the name may have been given to another
        // file since.
        if (helper == nullptr || GDALGetRasterXSize(helper) != width_ ||
            GDALGetRasterYSize(helper) != height_ ||
            GDALGetRasterCount(helper) != GDALGetRasterCount(dataset_)) {
            if (helper != nullptr) {
                GDALClose(helper);
            }
            break;
        }
        helpers_.push_back(helper);
    }
    return std::min(count, static_cast<int>(helpers_.size()));
}

std::size_t BlockRows::BlockBytes() const {
    return static_cast<std::size_t>(width_) * blockHeight_ * gdalBands_.size();
}

// Block row `blockRow`, columns [x0, x0 + columns), into its place in the
// batch: band-sequential, as many rows as it has.
bool BlockRows::ReadPart(GDALDatasetH handle, int blockRow, int x0, int columns) {
    const int top = blockRow * blockHeight_;
    const int rows = std::min(blockHeight_, height_ - top);
    const std::size_t plane = static_cast<std::size_t>(width_) * rows;
    std::uint8_t* at = samples_.data() + static_cast<std::size_t>(blockRow - first_) * BlockBytes();
    const int bands = static_cast<int>(gdalBands_.size());
    if (scaledMax_ == 0) {
        return GDALDatasetRasterIO(handle, GF_Read, x0, top, columns, rows, at + x0, columns, rows,
                                   GDT_Byte, bands, gdalBands_.data(), 1, width_,
                                   static_cast<int>(plane)) == CE_None;
    }
    // Deeper samples read aside, then each the nearest of 256 levels, as
    // the band's own reader scales them.
    const std::size_t part = static_cast<std::size_t>(columns) * rows;
    std::vector<std::uint16_t> wide(part * static_cast<std::size_t>(bands));
    if (GDALDatasetRasterIO(handle, GF_Read, x0, top, columns, rows, wide.data(), columns, rows,
                            GDT_UInt16, bands, gdalBands_.data(), 0, 0, 0) != CE_None) {
        return false;
    }
    const auto max = static_cast<std::uint64_t>(scaledMax_);
    for (int b = 0; b < bands; ++b) {
        for (int r = 0; r < rows; ++r) {
            const std::uint16_t* from =
                &wide[static_cast<std::size_t>(b) * part + static_cast<std::size_t>(r) * columns];
            std::uint8_t* to = at + static_cast<std::size_t>(b) * plane +
                               static_cast<std::size_t>(r) * width_ + x0;
            for (int c = 0; c < columns; ++c) {
                to[c] = NearestLevel(from[c], max);
            }
        }
    }
    return true;
}

bool BlockRows::Load(int blockRow) {
    const int tiles = (width_ + blockWidth_ - 1) / blockWidth_;
    const int limit = maxThreads_ > 0 ? maxThreads_ : workers::Cores();
    // Strips read one after another are read ahead, as many as fit the
    // bound, a run of strips a thread: small strips go several to a run,
    // since waking a thread for a strip of a few hundred samples costs
    // more than decoding it. A row of tiles is split across threads.
    const bool onward = count_ > 0 && blockRow == first_ + count_;
    const int blockRows = (height_ + blockHeight_ - 1) / blockHeight_;
    const std::size_t blockBytes = std::max<std::size_t>(1, BlockBytes());
    const int fit = static_cast<int>(
        std::max<std::int64_t>(1, kMaxBytes / static_cast<std::int64_t>(blockBytes)));
    // The strips this load may take; a row of tiles is loaded alone.
    const int ahead = onward ? std::min(blockRows - blockRow, fit) : 1;
    const int perRun = static_cast<int>(std::max<std::size_t>(1, kMinRunBytes / blockBytes));
    const int wanted =
        tiles > 1 ? std::min(tiles, limit) - 1 : std::min(limit, (ahead + perRun - 1) / perRun) - 1;
    const int reserved = workers::Reserve(std::max(0, wanted));
    const int helpers = reserved > 0 ? Helpers(reserved) : 0;
    const int parts = helpers + 1;
    const int strips = tiles > 1 ? 1 : std::min(ahead, parts * perRun);
    first_ = blockRow;
    count_ = 0;
    samples_.resize(BlockBytes() * static_cast<std::size_t>(strips));
    // Part p: tiles [p * tiles / parts, (p + 1) * tiles / parts) of the
    // block row, or block rows blockRow + [p * strips / parts,
    // (p + 1) * strips / parts), each until one cannot be read.
    auto columnOf = [&](int p) { return std::min(width_, p * tiles / parts * blockWidth_); };
    std::vector<char> read(static_cast<std::size_t>(tiles > 1 ? parts : strips), 0);
    auto readPart = [&](GDALDatasetH handle, int p) {
        if (tiles > 1) {
            read[static_cast<std::size_t>(p)] =
                ReadPart(handle, blockRow, columnOf(p), columnOf(p + 1) - columnOf(p));
            return;
        }
        for (int s = p * strips / parts; s < (p + 1) * strips / parts; ++s) {
            read[static_cast<std::size_t>(s)] = ReadPart(handle, blockRow + s, 0, width_);
            if (read[static_cast<std::size_t>(s)] == 0) {
                return;
            }
        }
    };
    workers::Run(parts, [&](int p) {
        if (p == 0) {
            readPart(dataset_, 0);
            return;
        }
        // A helper's messages are kept quiet too, and GDAL starts no
        // threads of its own from it, whatever the host set.
        GdalQuietScope quiet;
        OneDecodingThread alone;
        readPart(helpers_[static_cast<std::size_t>(p) - 1], p);
    });
    workers::Unreserve(reserved);
    if (tiles > 1) {
        count_ = std::find(read.begin(), read.end(), 0) == read.end() ? 1 : 0;
    } else {
        // The strips read whole up to the first that was not; that one is
        // tried again when it is asked for.
        count_ = static_cast<int>(std::find(read.begin(), read.end(), 0) - read.begin());
    }
    if (count_ == 0) {
        failed_ = blockRow;
        return false;
    }
    return true;
}

bool BlockRows::Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) {
    const int blockRow = y / blockHeight_;
    const bool held = blockRow >= first_ && blockRow < first_ + count_;
    if (!held && (blockRow == failed_ || !Load(blockRow))) {
        return false;
    }
    const int top = blockRow * blockHeight_;
    const std::size_t rows = static_cast<std::size_t>(std::min(blockHeight_, height_ - top));
    const std::uint8_t* row = samples_.data() +
                              static_cast<std::size_t>(blockRow - first_) * BlockBytes() +
                              (static_cast<std::size_t>(band) * rows + (y - top)) * width_ + xOff;
    CopyOut(row, xSize, out, pixelSpace);
    return true;
}

}  // namespace qvrs
