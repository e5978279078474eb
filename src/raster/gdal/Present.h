// How a file's pixels are presented to the caller: which GDAL dataset is
// opened for it, which of its bands are handed out, and how they are read.
#ifndef QVRS_RASTER_GDAL_PRESENT_H
#define QVRS_RASTER_GDAL_PRESENT_H

#include "Dataset.h"

namespace qvrs {

// Opens `path` with the file-based raster drivers only and fills `dataset`.
// Must run inside a GdalCallScope.
bool OpenPresented(const char* path, Dataset& dataset);

}  // namespace qvrs

#endif
