// PNG, as GDAL reads it through libpng: what a file claims. Its 8-bit,
// non-interlaced rows are read here (PngRows.h).
#ifndef QVRS_RASTER_FORMATS_PNG_H
#define QVRS_RASTER_FORMATS_PNG_H

#include "Bytes.h"
#include "Claim.h"

namespace qvrs {

// From IHDR: an interlaced image is held whole, samples widened to bytes
// (or 16 bits); a deflate stream gives at most about 1100 bytes for one.
Claim PngClaim(const ByteReader& r);

}  // namespace qvrs

#endif
