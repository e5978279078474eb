// JPEG, as GDAL reads it through libjpeg: what a file claims, and its Exif
// orientation.
#ifndef QVRS_RASTER_FORMATS_JPEG_H
#define QVRS_RASTER_FORMATS_JPEG_H

#include <cstdint>
#include <vector>

#include "Bytes.h"
#include "Claim.h"

namespace qvrs {

// libjpeg keeps the whole image's coefficients for a progressive JPEG.
Claim JpegClaim(const ByteReader& r);

// The orientation in the Exif block (an APP1 segment before the first
// scan) of the JPEG whose head this is; 0 for none.
int ExifOrientation(const std::vector<std::uint8_t>& head);

}  // namespace qvrs

#endif
