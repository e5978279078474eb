// JPEG, as GDAL reads it through libjpeg: what a file claims, and its Exif
// orientation.
#ifndef QVRS_RASTER_FORMATS_JPEG_H
#define QVRS_RASTER_FORMATS_JPEG_H

#include <cstdint>
#include <string>
#include <vector>

#include <gdal.h>

#include "Bytes.h"
#include "Claim.h"
#include "Presentation.h"

namespace qvrs {

// What libjpeg will hold for the JPEG: the whole image's coefficients for
// a file of several scans. A file claiming more samples than its coded
// data can carry (256 a byte sequential, 65536 progressive or arithmetic)
// is implausible.
Claim JpegClaim(const ByteReader& r);

// The Exif block (the TIFF structure of the first APP1 segment before the
// first scan that says "Exif"), or none.
std::vector<std::uint8_t> JpegExif(const ByteReader& r);
// The ICC profile its APP2 segments carry, joined in their order; none
// where the sequence is broken.
ColourProfile JpegProfile(const ByteReader& r);

// A baseline JPEG of one scan, cut by restart markers into segments that
// decode alone: where each segment's coded data lies, and which of them
// begin a row of MCUs (only there can the image be split by rows). One
// without markers is one segment, to be cut where JpegEntropy finds its
// rows begin.
struct JpegSegments {
    int width = 0;
    int height = 0;
    int components = 0;
    bool marked = true;
    int mcuWidth = 0;  // in pixels
    int mcuHeight = 0;
    int mcuRows = 0;
    // Some component is sampled more coarsely down than another: libjpeg's
    // smooth upsampling then takes each row's neighbours from the MCU rows
    // above and below.
    bool verticalContext = false;
    std::int64_t frameAt = 0;      // the frame header's marker
    std::int64_t headerBytes = 0;  // up to the first coded byte
    // Segment s's coded data is [start[s], end[s]); a restart marker
    // follows each but the last.
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> end;
    // The segments that begin a row of MCUs, with that row, in order; the
    // first is segment 0 at row 0.
    std::vector<int> cutSegment;
    std::vector<int> cutMcuRow;
};

// The segments of a sequential 8-bit Huffman JPEG of one, three or four
// components in one scan; false for any other file, and for one with a
// restart interval whose markers are not all there, in order, with the
// end of the image after the last. Without an interval, only the headers
// are read (`marked` false, no segments).
bool FindJpegSegments(const ByteReader& r, JpegSegments* out);

// How an Adobe JPEG stores its inks.
// Whether GDAL's failure to open, `said`, is for a sample precision this
// build's libjpeg lacks (JPEG files, and TIFFs of JPEG compression).
bool LibjpegLacks(const std::string& said);

enum class JpegInks { None, Inverted, Ycck };

// GDAL delivers a CMYK or YCCK JPEG as converted RGB: reopened with
// GDAL_JPEG_TO_RGB off (read at open only), its four bands are the stored
// channels. Answers the dataset to present (`opened` is closed when it is
// replaced), null when the reopened file is not four bands.
GDALDatasetH ReopenJpegForInks(const char* name, GDALDatasetH opened, JpegInks* inks);

// The presented bands of a JPEG of inks read as inks: an Adobe CMYK file's
// inverted back (255 means no ink), a YCCK file's cyan, magenta and yellow
// derived from its Y, Cb and Cr as libjpeg derives them.
void PresentJpegInks(JpegInks inks, Presentation& presented);

}  // namespace qvrs

#endif
