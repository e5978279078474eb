// What lies behind the untyped handles of qvRsImgIOMinDep.
#ifndef QVRS_RASTERLIB_DATASET_H
#define QVRS_RASTERLIB_DATASET_H

#include <gdal.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "qvRsImgIOMinDep.h"

namespace qvrs {

struct Dataset;

// How a band's stored samples become what the caller is given.
enum class Transform {
    None,
    Invert,    // Adobe CMYK JPEG: 255 means no ink
    YccToInk,  // Adobe YCCK JPEG: cyan, magenta, yellow from Y, Cb, Cr
};

struct Band {
    Dataset* owner = nullptr;
    GDALRasterBandH gdalBand = nullptr;
    Transform transform = Transform::None;
    int channel = 0;  // YccToInk: 0 cyan, 1 magenta, 2 yellow
};

// A one-band image without a colour table that says it is greyscale gets
// a grey table, so that it draws as it looks.
enum class Tone { None, Grey, InvertedGrey };

// Colour tables are copied out of GDAL once, already as RGB, so that the
// per-pixel lookup is a bounds check and a copy.
struct ColorTable {
    std::vector<QVRSColorEntry> entries;
};

// Owns the GDAL dataset; destroy it inside a GdalCallScope.
struct Dataset {
    Dataset() = default;
    ~Dataset() {
        if (gdal != nullptr) {
            GDALClose(gdal);
        }
    }
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    GDALDatasetH gdal = nullptr;
    int width = 0;
    int height = 0;
    QVRSDataType type = QVRS_Unknown;
    // The bands presented to the caller, in the order it numbers them.
    std::vector<Band> bands;
    Tone tone = Tone::None;
    int toneBits = 8;  // 1, 2 or 4 for low bit depths
    // Y, Cb, Cr of a YCCK JPEG, in the order GDAL numbers them.
    GDALRasterBandH ycc[3] = {};
    std::vector<std::uint8_t> scratch;
    // JPEG and PNG are decoded in sequence. After a row fails, GDAL starts
    // again from the top for every later row and fails at the same place,
    // so a damaged file would cost a decode per row: reads from the first
    // failed row on are answered at once instead.
    bool sequential = false;
    int failedFrom = std::numeric_limits<int>::max();

    bool KnownToFail(int yOff, int ySize) const {
        return sequential && static_cast<std::int64_t>(yOff) + ySize - 1 >= failedFrom;
    }
    void NoteFailure(int xOff, int yOff, int xSize, int ySize) {
        const bool validWindow = xOff >= 0 && xSize >= 1 &&
                                 static_cast<std::int64_t>(xOff) + xSize <= width && yOff >= 0 &&
                                 yOff < height && ySize == 1;
        if (sequential && validWindow && yOff < failedFrom) {
            failedFrom = yOff;
        }
    }
    bool tableLoaded = false;
    bool hasTable = false;
    ColorTable table;
};

// Buffer spacings in bytes as GDAL takes them, with 0 resolved to packed.
struct Spacing {
    std::int64_t pixel;
    std::int64_t line;
    std::int64_t band;

    static Spacing Resolve(int sampleBytes, int bufXSize, int bufYSize, std::int64_t pixel,
                           std::int64_t line, std::int64_t band) {
        Spacing s{pixel != 0 ? pixel : sampleBytes, line, band};
        s.line = line != 0 ? line : s.pixel * bufXSize;
        s.band = band != 0 ? band : s.line * bufYSize;
        return s;
    }
    // The sample at column x, row y of band b.
    std::uint8_t* At(void* buffer, int x, int y, int b = 0) const {
        return static_cast<std::uint8_t*>(buffer) + b * band + y * line + x * pixel;
    }
};

// Largest row, all presented bands together, that rsmOpen accepts: far
// above any real image, and refused before anyone allocates for it.
constexpr std::int64_t kMaxRowBytes = std::int64_t{64} << 20;
// Largest block (strip or tile, all bands together) that rsmOpen accepts.
// GDAL decodes a whole block to read any row of it, so a damaged or
// hostile file with one huge compressed strip would otherwise take
// gigabytes for a single row.
constexpr std::int64_t kMaxBlockBytes = std::int64_t{256} << 20;

}  // namespace qvrs

#endif
