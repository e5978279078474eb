// qvRsImgIOMinDep over GDAL's C API.
#include <cpl_conv.h>
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Dataset.h"
#include "GdalScope.h"
#include "PathPolicy.h"
#include "Present.h"
#include "qvRsImgIOMinDep.h"

using qvrs::Band;
using qvrs::Dataset;
using qvrs::GdalCallScope;

namespace {

constexpr std::int64_t kLayerCacheBytes = std::int64_t{4} << 20;
constexpr std::int64_t kLayerCacheCeiling = std::int64_t{1} << 30;

// Whether this library sized GDAL's block cache (and so may raise it).
std::atomic<bool> ownsCache{false};

// GDAL's block cache defaults to 5% of RAM and only drops blocks once full,
// so row-by-row reading of a large file grows the process by that much.
// Rows are read in order and each block is wanted only while its rows are
// drawn, so a small cache loses nothing, and recycling its memory is faster
// than touching fresh pages for every block (measured: an 8000 x 8000 CMYK
// TIFF into a 1000 x 1000 box, 0.23 s and 75 MiB with 32 MiB, 0.19 s and
// 48 MiB with 4 MiB). A
// host that chose a size (GDAL_CACHEMAX, or GDALSetCacheMax before the first
// rsmRegister) keeps it; otherwise the cache is held to kLayerCacheBytes.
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
// block rows (all bands): a wide tiled image would otherwise decode each of
// its tiles once per row. A cache this library sized grows to that, up to
// kLayerCacheCeiling; it is never shrunk again.
void HoldBlockRows(const Dataset& dataset) {
    if (!ownsCache) {
        return;
    }
    std::int64_t blockRow = 0;
    for (const Band& band : dataset.bands) {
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
    const std::int64_t wanted = std::min(2 * blockRow, kLayerCacheCeiling);
    if (wanted > GDALGetCacheMax64()) {
        GDALSetCacheMax64(wanted);
    }
}

void RegisterOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        GdalCallScope scope;
        GDALAllRegister();
        LimitBlockCache();
    });
}

int SampleBytes(QVRSDataType type) {
    const GDALDataType gdalType = qvrs::ToGdalType(type);
    return gdalType == GDT_Unknown ? 0 : GDALGetDataTypeSizeBytes(gdalType);
}

// A failed read leaves zeros where the caller's samples would have gone,
// whatever the spacing, so nothing stale or uninitialised is drawn.
void ZeroFootprint(void* buffer, int bufXSize, int bufYSize, int bandCount, int sampleBytes,
                   std::int64_t pixelSpace, std::int64_t lineSpace, std::int64_t bandSpace) {
    if (buffer == nullptr || bufXSize <= 0 || bufYSize <= 0 || bandCount <= 0 || sampleBytes <= 0) {
        return;
    }
    const qvrs::Spacing at =
        qvrs::Spacing::Resolve(sampleBytes, bufXSize, bufYSize, pixelSpace, lineSpace, bandSpace);
    const auto bytes = static_cast<std::size_t>(sampleBytes);
    for (int b = 0; b < bandCount; ++b) {
        for (int y = 0; y < bufYSize; ++y) {
            if (at.pixel == sampleBytes) {
                std::memset(at.At(buffer, 0, y, b), 0, bytes * bufXSize);
                continue;
            }
            for (int x = 0; x < bufXSize; ++x) {
                std::memset(at.At(buffer, x, y, b), 0, bytes);
            }
        }
    }
}

// The caller numbers the presented bands; GDAL numbers its own. Bands whose
// samples are transformed are read one by one.
bool ReadBands(Dataset& dataset, int xOff, int yOff, int xSize, int ySize, void* buffer,
               int bufXSize, int bufYSize, GDALDataType type, int bandCount, const int* bandList,
               int pixelSpace, int lineSpace, int bandSpace) {
    std::vector<Band*> bands;
    bool transformed = false;
    for (int i = 0; i < bandCount; ++i) {
        const int n = bandList == nullptr ? i + 1 : bandList[i];
        if (n < 1 || static_cast<std::size_t>(n) > dataset.bands.size()) {
            return false;
        }
        bands.push_back(&dataset.bands[static_cast<std::size_t>(n) - 1]);
        transformed = transformed || bands.back()->transform != qvrs::Transform::None;
    }
    if (!transformed) {
        std::vector<int> gdalBands;
        for (Band* band : bands) {
            gdalBands.push_back(GDALGetBandNumber(band->gdalBand));
        }
        return GDALDatasetRasterIO(dataset.gdal, GF_Read, xOff, yOff, xSize, ySize, buffer,
                                   bufXSize, bufYSize, type, bandCount, gdalBands.data(),
                                   pixelSpace, lineSpace, bandSpace) == CE_None;
    }
    const qvrs::Spacing at = qvrs::Spacing::Resolve(GDALGetDataTypeSizeBytes(type), bufXSize,
                                                    bufYSize, pixelSpace, lineSpace, bandSpace);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (!qvrs::ReadBand(*bands[i], xOff, yOff, xSize, ySize,
                            at.At(buffer, 0, 0, static_cast<int>(i)), bufXSize, bufYSize, type,
                            static_cast<int>(at.pixel), static_cast<int>(at.line))) {
            return false;
        }
    }
    return true;
}

// Whether a row, and the block GDAL decodes to deliver it, can be held.
bool FitsInMemory(const Dataset& dataset) {
    const std::int64_t sampleBytes = SampleBytes(dataset.type) > 0 ? SampleBytes(dataset.type) : 8;
    const std::int64_t bands =
        dataset.bands.empty() ? 1 : static_cast<std::int64_t>(dataset.bands.size());
    const std::int64_t perPixel = sampleBytes * bands;
    if (dataset.width > qvrs::kMaxRowBytes / perPixel) {
        return false;
    }
    for (const Band& band : dataset.bands) {
        int blockX = 0;
        int blockY = 0;
        GDALGetBlockSize(band.gdalBand, &blockX, &blockY);
        if (static_cast<std::int64_t>(blockX) * blockY > qvrs::kMaxBlockBytes / perPixel) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

QVRS_API void rsmRegister(void) {
    RegisterOnce();
}

QVRS_API void* rsmOpen(const char* path, QVRSAccess access, void* options) {
    if (access != QVRS_ReadOnly || options != nullptr || !qvrs::IsLocalFilePath(path)) {
        return nullptr;
    }
    RegisterOnce();
    GdalCallScope scope;
    try {
        auto dataset = std::make_unique<Dataset>();
        if (!qvrs::OpenPresented(path, *dataset)) {
            return nullptr;
        }
        if (!FitsInMemory(*dataset)) {
            return nullptr;
        }
        HoldBlockRows(*dataset);
        return dataset.release();
    } catch (...) {
        return nullptr;
    }
}

QVRS_API void rsmClose(void* handle) {
    auto* dataset = static_cast<Dataset*>(handle);
    if (dataset == nullptr) {
        return;
    }
    GdalCallScope scope;
    delete dataset;
}

QVRS_API int rsmGetRasterXSize(void* handle) {
    return handle == nullptr ? 0 : static_cast<Dataset*>(handle)->width;
}

QVRS_API int rsmGetRasterYSize(void* handle) {
    return handle == nullptr ? 0 : static_cast<Dataset*>(handle)->height;
}

QVRS_API int rsmGetRasterCount(void* handle) {
    return handle == nullptr ? 0 : static_cast<int>(static_cast<Dataset*>(handle)->bands.size());
}

QVRS_API QVRSDataType rsmGetDatasetType(void* handle) {
    return handle == nullptr ? QVRS_Unknown : static_cast<Dataset*>(handle)->type;
}

QVRS_API void* rsmGetDatasetColorTable(void* handle) {
    auto* dataset = static_cast<Dataset*>(handle);
    if (dataset == nullptr) {
        return nullptr;
    }
    if (!dataset->tableLoaded) {
        GdalCallScope scope;
        try {
            dataset->hasTable = qvrs::LoadColorTable(*dataset, dataset->table);
        } catch (...) {
            dataset->table.entries.clear();
            dataset->hasTable = false;
        }
        dataset->tableLoaded = true;
    }
    return dataset->hasTable ? &dataset->table : nullptr;
}

QVRS_API int rsmGetColorEntryAsRGB(void* handle, int index, QVRSColorEntry* entry) {
    if (entry == nullptr) {
        return 0;
    }
    const auto* table = static_cast<const qvrs::ColorTable*>(handle);
    if (table == nullptr || index < 0 || static_cast<std::size_t>(index) >= table->entries.size()) {
        *entry = QVRSColorEntry{0, 0, 0, 0};
        return 0;
    }
    *entry = table->entries[static_cast<std::size_t>(index)];
    return 1;
}

QVRS_API void* rsmGetRasterBand(void* handle, int band) {
    auto* dataset = static_cast<Dataset*>(handle);
    if (dataset == nullptr || band < 1 || static_cast<std::size_t>(band) > dataset->bands.size()) {
        return nullptr;
    }
    return &dataset->bands[static_cast<std::size_t>(band) - 1];
}

QVRS_API int rsmRasterIO(void* handle, QVRSRWFlag rw, int xOff, int yOff, int xSize, int ySize,
                         void* buffer, int bufXSize, int bufYSize, QVRSDataType bufType,
                         int pixelSpace, int lineSpace) {
    if (rw != QVRS_Read || buffer == nullptr) {
        return 0;
    }
    const int sampleBytes = SampleBytes(bufType);
    auto* band = static_cast<Band*>(handle);
    if (band != nullptr && sampleBytes > 0 && !band->owner->KnownToFail(yOff, ySize)) {
        qvrs::GdalQuietScope scope;
        try {
            if (qvrs::ReadBand(*band, xOff, yOff, xSize, ySize, buffer, bufXSize, bufYSize,
                               qvrs::ToGdalType(bufType), pixelSpace, lineSpace)) {
                return 1;
            }
        } catch (...) {
        }
        band->owner->NoteFailure(xOff, yOff, xSize, ySize);
    }
    ZeroFootprint(buffer, bufXSize, bufYSize, 1, sampleBytes, pixelSpace, lineSpace, 0);
    return 0;
}

QVRS_API int rsmDatasetRasterIO(void* handle, QVRSRWFlag rw, int xOff, int yOff, int xSize,
                                int ySize, void* buffer, int bufXSize, int bufYSize,
                                QVRSDataType bufType, int bandCount, int* bandList, int pixelSpace,
                                int lineSpace, int bandSpace) {
    if (rw != QVRS_Read || buffer == nullptr) {
        return 0;
    }
    const int sampleBytes = SampleBytes(bufType);
    auto* dataset = static_cast<Dataset*>(handle);
    if (dataset != nullptr && sampleBytes > 0 && bandCount > 0 &&
        !dataset->KnownToFail(yOff, ySize)) {
        qvrs::GdalQuietScope scope;
        try {
            if (ReadBands(*dataset, xOff, yOff, xSize, ySize, buffer, bufXSize, bufYSize,
                          qvrs::ToGdalType(bufType), bandCount, bandList, pixelSpace, lineSpace,
                          bandSpace)) {
                return 1;
            }
        } catch (...) {
        }
        dataset->NoteFailure(xOff, yOff, xSize, ySize);
    }
    ZeroFootprint(buffer, bufXSize, bufYSize, bandCount, sampleBytes, pixelSpace, lineSpace,
                  bandSpace);
    return 0;
}

}  // extern "C"
