// Which names rsmOpen hands to GDAL. The path comes from outside, and GDAL
// reads far more than local files from a name: virtual file systems
// (/vsicurl/, /vsistdin/, /vsizip/), driver prefixes and connection strings
// (PG:, WMS:, GTIFF_RAW:, MEM:::), inline XML and URLs.
#ifndef QVRS_RASTER_IO_PATHPOLICY_H
#define QVRS_RASTER_IO_PATHPOLICY_H

#include "qvRsImgIOMinDep.h"

namespace qvrs {

// True when `path` names a plain local file to GDAL. A single drive letter
// ("C:\\img.tif") still counts as a path; "./name:with:colons.png" is fine.
bool IsLocalFilePath(const char* path);

}  // namespace qvrs

#endif
