#include "BlockCache.h"

#include <cpl_conv.h>
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace qvrs {
namespace {

constexpr std::int64_t kLayerCacheBytes = std::int64_t{4} << 20;
constexpr std::int64_t kLayerCacheCeiling = std::int64_t{1} << 30;

// Whether this library sized GDAL's block cache (and so may raise it).
std::atomic<bool> ownsCache{false};
// GDAL's cache size is one process-wide value, shared by the datasets open
// on every thread: their shares are added and given back under one lock.
std::mutex cacheLock;
std::int64_t heldShares = 0;

void SetCacheForShares() {
    GDALSetCacheMax64(std::max(kLayerCacheBytes, heldShares));
}

}  // namespace

// GDAL's block cache defaults to 5% of RAM and only drops blocks once full,
// so row-by-row reading of a large file grows the process by that much.
// Rows are read in order and each block is wanted only while its rows are
// drawn, so a small cache loses nothing, and recycling its memory is faster
// than touching fresh pages for every block (measured: an 8000 x 8000 CMYK
// TIFF into a 1000 x 1000 box, 0.23 s and 75 MiB with 32 MiB, 0.19 s and
// 48 MiB with 4 MiB). A host that chose a size (GDAL_CACHEMAX, or
// GDALSetCacheMax before the first rsmRegister) keeps it; otherwise the
// cache is held to kLayerCacheBytes.
void LimitBlockCache() {
    if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr) != nullptr) {
        return;
    }
    const std::int64_t defaultMax = CPLGetUsablePhysicalRAM() / 20;
    const std::int64_t current = GDALGetCacheMax64();
    const std::int64_t slack = std::int64_t{1} << 20;
    if (current > defaultMax - slack && current < defaultMax + slack &&
        current > kLayerCacheBytes) {
        GDALSetCacheMax64(kLayerCacheBytes);
        ownsCache = true;
    }
}

// Rows are read one after another, so the cache must hold the blocks of two
// block rows (all bands) of each open dataset: a wide tiled image would
// otherwise decode each of its tiles once per row, and datasets drawn on
// several threads at once would evict each other's tiles. A TIFF read a
// block row at a time (BlockRows.h) holds its current row itself and needs
// the cache only while a block row is read: one. A cache this library
// sized is the sum of the open datasets' shares (each at most
// kLayerCacheCeiling), never below kLayerCacheBytes.
void HoldBlockRows(Dataset& dataset) {
    if (!ownsCache) {
        return;
    }
    std::int64_t blockRow = 0;
    for (const Band& band : dataset.bands) {
        if (band.gdalBand == nullptr) {
            continue;  // decoded here, not through GDAL's cache
        }
        int blockX = 0;
        int blockY = 0;
        GDALGetBlockSize(band.gdalBand, &blockX, &blockY);
        if (blockX <= 0 || blockY <= 0) {
            continue;
        }
        const std::int64_t blocksAcross = (dataset.width + blockX - 1) / blockX;
        blockRow += blocksAcross * blockX * blockY *
                    GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band.gdalBand));
    }
    const int rows = dataset.heldRows ? 1 : 2;
    dataset.cacheShare = std::min(rows * blockRow, kLayerCacheCeiling);
    const std::lock_guard<std::mutex> hold(cacheLock);
    heldShares += dataset.cacheShare;
    SetCacheForShares();
}

void ReleaseBlockRows(std::int64_t share) {
    if (share == 0) {
        return;
    }
    const std::lock_guard<std::mutex> hold(cacheLock);
    heldShares -= share;
    SetCacheForShares();
}

}  // namespace qvrs
