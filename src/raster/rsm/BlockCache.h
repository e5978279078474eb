// How much of GDAL's process-wide block cache this library asks for.
#ifndef QVRS_RASTER_RSM_BLOCKCACHE_H
#define QVRS_RASTER_RSM_BLOCKCACHE_H

#include <cstdint>

#include "Dataset.h"

namespace qvrs {

// Holds the cache to a few MiB unless the host chose a size. Call once,
// after GDALAllRegister.
void LimitBlockCache();

// Adds two block rows of `dataset` to a cache this library sized (its
// cacheShare); ReleaseBlockRows gives a share back once the dataset is gone.
void HoldBlockRows(Dataset& dataset);
void ReleaseBlockRows(std::int64_t share);

}  // namespace qvrs

#endif
