// Run-length encoded BMPs, decoded here rather than by GDAL: GDAL's decoder
// leaves the pixels that a delta code skips uninitialised (so what is drawn
// changes from run to run), ignores the end-of-line code and refuses a
// bitmap that ends early, all of which the format allows.
#ifndef QVRS_RASTER_GDAL_RLEBMP_H
#define QVRS_RASTER_GDAL_RLEBMP_H

#include <cstdint>
#include <vector>

#include "qvRsTypes.h"

namespace qvrs {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;  // top row first
    std::vector<QVRSColorEntry> palette;
};

// True when `path` is an RLE8 or RLE4 BMP; only these are decoded here.
bool IsRleBmp(const char* path);

// Decodes an RLE8 or RLE4 BMP whole, as GDAL would hold it (its size is
// held to the decoder budget before this runs). Pixels that a delta code,
// an early end of line or an early end of the bitmap leave are index 0.
// False for a header or palette that cannot be read.
bool DecodeRleBmp(const char* path, DecodedImage* image);

}  // namespace qvrs

#endif
