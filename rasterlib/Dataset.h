// What lies behind the untyped handles of qvRsImgIOMinDep.
#ifndef QVRS_RASTERLIB_DATASET_H
#define QVRS_RASTERLIB_DATASET_H

#include <gdal.h>

#include <cstdint>
#include <vector>

#include "qvRsImgIOMinDep.h"

namespace qvrs {

struct Dataset;

struct Band {
    Dataset* owner = nullptr;
    GDALRasterBandH gdalBand = nullptr;
};

// Colour tables are copied out of GDAL once, already as RGB, so that the
// per-pixel lookup is a bounds check and a copy.
struct ColorTable {
    std::vector<QVRSColorEntry> entries;
};

struct Dataset {
    GDALDatasetH gdal = nullptr;
    int width = 0;
    int height = 0;
    QVRSDataType type = QVRS_Unknown;
    // The bands presented to the caller, in the order it numbers them.
    std::vector<Band> bands;
    bool tableLoaded = false;
    bool hasTable = false;
    ColorTable table;
};

// Largest row, all presented bands together, that rsmOpen accepts: far
// above any real image, and refused before anyone allocates for it.
constexpr std::int64_t kMaxRowBytes = std::int64_t{64} << 20;

}  // namespace qvrs

#endif
