/*
 * Reads a TIFF one block row at a time and serves single rows from memory. Read loads a block row
 * when a row outside the current one is asked for; Load splits its tiles into slices, reads the
 * first on the calling thread and the others on helper threads, each with its own handle to the
 * file. All slices write into samples_, one plane a band. A process-wide count of decoding threads
 * limits how many helpers each load takes.
 */
#include "BlockRows.h"

#include <cpl_multiproc.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "Dataset.h"
#include "GdalScope.h"

namespace qvrs {
namespace {

// Threads decoding block rows now, in every dataset of the process: callers
// and their helpers.
std::atomic<int> decodingThreads{0};

int Cores() {
    static const int cores = std::max(1, CPLGetNumCPUs());
    return cores;
}

// Helpers for one block row: as many as `wanted`, within the free cores.
// Release(taken) when they are done; the caller counts as one.
int Reserve(int wanted) {
    // The caller is counted before the free cores are worked out. With 8 cores and 4 threads
    // already decoding, it makes 5, so a wish for 5 helpers gets 3.
    const int inUse = decodingThreads.fetch_add(1) + 1;
    const int taken = std::max(0, std::min(wanted, Cores() - inUse));
    decodingThreads.fetch_add(taken);
    return taken;
}

// Must follow every Reserve, even one that gave 0, since the caller itself was counted.
void Release(int taken) {
    decodingThreads.fetch_sub(taken + 1);
}

}  // namespace

// An empty list means block rows do not suit the dataset; blockHeight is set only when they do.
// The bands must be untransformed bytes sharing one block height, so that a single read fills them
// all.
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
    // The size of one block row: 10000 pixels across, 256 rows and 3 bands take 7680000 bytes.
    const std::int64_t bytes =
        std::int64_t{dataset.width} * std::min(height, dataset.height) * dataset.bands.size();
    if (height <= 1 || bytes > kMaxBytes) {
        return {};
    }
    *blockHeight = height;
    return gdalBands;
}

BlockRows::BlockRows(GDALDatasetH dataset, std::string name, int width, int height, int blockHeight,
                     std::vector<int> gdalBands, int threads)
    : dataset_(dataset),
      name_(std::move(name)),
      width_(width),
      height_(height),
      blockHeight_(blockHeight),
      gdalBands_(std::move(gdalBands)),
      maxThreads_(threads) {
    int ignored = 0;
    // Reads the member, as the parameter has been moved from; the list must not be empty.
    GDALGetBlockSize(GDALGetRasterBand(dataset, gdalBands_[0]), &blockWidth_, &ignored);
}

// Closes only the handles opened here; dataset_ stays its owner's.
BlockRows::~BlockRows() {
    for (GDALDatasetH helper : helpers_) {
        GDALClose(helper);
    }
}

// A GDAL dataset must not be used by two threads at once, hence a handle for each helper. They are
// kept for later block rows; when one cannot be opened, the load goes on with fewer.
int BlockRows::Helpers(int count) {
    static const char* const kGtiffOnly[] = {"GTiff", nullptr};
    while (static_cast<int>(helpers_.size()) < count) {
        GdalCallScope scope;
        GDALDatasetH helper = GDALOpenEx(name_.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                         kGtiffOnly, nullptr, nullptr);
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

bool BlockRows::ReadSlice(GDALDatasetH handle, int x0, int columns, int top, int rows) {
    const std::size_t plane = static_cast<std::size_t>(width_) * rows;
    // Slices cover separate columns of the same planes, so threads write side by side without a
    // lock.
    return GDALDatasetRasterIO(handle, GF_Read, x0, top, columns, rows, samples_.data() + x0,
                               columns, rows, GDT_Byte, static_cast<int>(gdalBands_.size()),
                               gdalBands_.data(), 1, width_, static_cast<int>(plane)) == CE_None;
}

bool BlockRows::Load(int blockRow) {
    const int top = blockRow * blockHeight_;
    const int rows = std::min(blockHeight_, height_ - top);
    samples_.resize(static_cast<std::size_t>(width_) * rows * gdalBands_.size());
    // The buffer is about to be overwritten, so it counts as holding no block row until every
    // slice has succeeded.
    loaded_ = -1;
    const int tiles = (width_ + blockWidth_ - 1) / blockWidth_;
    const int limit = maxThreads_ > 0 ? maxThreads_ : Cores();
    const int reserved = Reserve(std::min(tiles, limit) - 1);
    const int helpers = reserved > 0 ? Helpers(reserved) : 0;
    // Slice s: tiles [s * tiles / slices, (s + 1) * tiles / slices).
    const int slices = helpers + 1;
    // Cuts fall on tile edges, so no tile is decoded twice. A width of 1000 in tiles of 256 is 4
    // tiles; three slices start at columns 0, 256 and 512, and the last ends at 1000, not 1024.
    auto columnOf = [&](int s) { return std::min(width_, s * tiles / slices * blockWidth_); };
    std::vector<std::thread> threads;
    // One char a slice, not vector<bool>, whose packed bits several threads could not set at once.
    std::vector<char> read(static_cast<std::size_t>(slices), 0);
    auto readSlice = [&](int s) {
        GdalQuietScope quiet;  // this thread's messages too
        read[static_cast<std::size_t>(s)] =
            ReadSlice(helpers_[static_cast<std::size_t>(s) - 1], columnOf(s),
                      columnOf(s + 1) - columnOf(s), top, rows);
    };
    for (int s = 1; s < slices; ++s) {
        try {
            threads.emplace_back(readSlice, s);
        } catch (const std::system_error&) {
            readSlice(s);  // no thread to be had: the caller's, then
        }
    }
    read[0] = ReadSlice(dataset_, 0, columnOf(1), top, rows);
    // The flags and samples are complete only once every helper has been joined.
    for (std::thread& t : threads) {
        t.join();
    }
    // Gives back what was reserved, which can be more than the helpers that could be opened.
    Release(reserved);
    if (std::find(read.begin(), read.end(), 0) != read.end()) {
        failed_ = blockRow;
        return false;
    }
    loaded_ = blockRow;
    return true;
}

// `band` is a position in gdalBands_ from 0, not a GDAL number. Offsets are not checked here;
// ReadHeldRow does that beforehand. A block row that has just failed is not tried again.
bool BlockRows::Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) {
    const int blockRow = y / blockHeight_;
    if (blockRow == failed_ || (blockRow != loaded_ && !Load(blockRow))) {
        return false;
    }
    const int top = blockRow * blockHeight_;
    const std::size_t rows = static_cast<std::size_t>(std::min(blockHeight_, height_ - top));
    // With a width of 1000 and blocks of 256 rows, row 300 of band 1 is row 44 of its plane: (256
    // + 44) * 1000 + xOff. The last block row can be shorter, and its planes with it.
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
