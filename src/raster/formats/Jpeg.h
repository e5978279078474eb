// JPEG, as GDAL reads it through libjpeg: what a file claims, and its Exif
// orientation.
#ifndef QVRS_RASTER_FORMATS_JPEG_H
#define QVRS_RASTER_FORMATS_JPEG_H

#include <cstdint>
#include <vector>

#include <gdal.h>

#include "Bytes.h"
#include "Claim.h"
#include "Dataset.h"

namespace qvrs {

// What libjpeg will hold for the JPEG: the whole image's coefficients for
// a file of several scans. A file claiming more samples than its coded
// data can carry (256 a byte sequential, 65536 progressive or arithmetic)
// is implausible.
Claim JpegClaim(const ByteReader& r);

// The orientation in the Exif block (an APP1 segment before the first
// scan) of the JPEG whose head this is; 0 for none.
int ExifOrientation(const std::vector<std::uint8_t>& head);

// How an Adobe JPEG stores its inks.
enum class JpegInks { None, Inverted, Ycck };

// GDAL delivers a CMYK or YCCK JPEG as converted RGB: reopened with
// GDAL_JPEG_TO_RGB off (read at open only), its four bands are the stored
// channels. Answers the dataset to present (`opened` is closed when it is
// replaced), null when the reopened file is not four bands.
GDALDatasetH ReopenJpegForInks(const char* name, GDALDatasetH opened, JpegInks* inks);

// The presented bands of a JPEG of inks read as inks: an Adobe CMYK file's
// inverted back (255 means no ink), a YCCK file's cyan, magenta and yellow
// derived from its Y, Cb and Cr as libjpeg derives them.
void PresentJpegInks(JpegInks inks, Dataset& dataset);

}  // namespace qvrs

#endif
