// JPEG 2000, as GDAL reads it through OpenJPEG: what a file claims.
#ifndef QVRS_RASTER_FORMATS_JPEG2000_H
#define QVRS_RASTER_FORMATS_JPEG2000_H

#include <cstdint>

#include "Bytes.h"
#include "Claim.h"

namespace qvrs {

// A JP2 file: its boxes walked to the codestream (jp2c), whose claim it is.
// A file whose boxes cannot be walked to it is malformed.
Claim Jp2Claim(const ByteReader& r);

// The codestream from `at` to `end`: OpenJPEG decodes a tile whole, as
// 32-bit samples.
Claim CodestreamClaim(const ByteReader& r, std::int64_t at, std::int64_t end);

}  // namespace qvrs

#endif
