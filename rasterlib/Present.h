// How a file's pixels are presented to the caller: which GDAL dataset is
// opened for it, which of its bands are handed out, and as what colour table.
#ifndef QVRS_RASTERLIB_PRESENT_H
#define QVRS_RASTERLIB_PRESENT_H

#include <gdal.h>

#include "Dataset.h"

namespace qvrs {

GDALDataType ToGdalType(QVRSDataType type);
QVRSDataType FromGdalType(GDALDataType type);

// Opens `path` with the file-based raster drivers only and fills `dataset`.
// Must run inside a GdalCallScope.
bool OpenPresented(const char* path, Dataset& dataset);

// Fills `table` with the RGB form of the first presented band's colour
// table; false when there is none. Must run inside a GdalCallScope.
bool LoadColorTable(const Dataset& dataset, ColorTable& table);

}  // namespace qvrs

#endif
