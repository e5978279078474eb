// WebP, as GDAL reads it through libwebp: what a file claims.
#ifndef QVRS_RASTER_FORMATS_WEBP_H
#define QVRS_RASTER_FORMATS_WEBP_H

#include "Bytes.h"
#include "Claim.h"

namespace qvrs {

// GDAL's WebP driver decodes the whole image into RGB or RGBA.
Claim WebpClaim(const ByteReader& r);

}  // namespace qvrs

#endif
