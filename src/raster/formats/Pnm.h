// PNM, as GDAL reads it: what a file claims.
#ifndef QVRS_RASTER_FORMATS_PNM_H
#define QVRS_RASTER_FORMATS_PNM_H

#include "Bytes.h"
#include "Claim.h"

namespace qvrs {

// Binary greyscale (P5, one channel) and colour (P6, three) are read in
// place, so their pixels must be in the file.
Claim PnmClaim(const ByteReader& r, std::int64_t channels);

}  // namespace qvrs

#endif
