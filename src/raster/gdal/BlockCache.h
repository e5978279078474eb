// How much of GDAL's process-wide block cache this library asks for.
#ifndef QVRS_RASTER_GDAL_BLOCKCACHE_H
#define QVRS_RASTER_GDAL_BLOCKCACHE_H

#include "Dataset.h"

namespace qvrs {

// Holds the cache to a few MiB unless the host chose a size. Call once,
// after GDALAllRegister.
void LimitBlockCache();

// Grows a cache this library sized to two block rows of `dataset`.
void HoldBlockRows(const Dataset& dataset);

}  // namespace qvrs

#endif
