// JPEG 2000, as GDAL reads it through OpenJPEG: what a file claims.
#ifndef QVRS_RASTER_FORMATS_JPEG2000_H
#define QVRS_RASTER_FORMATS_JPEG2000_H

#include <cstdint>

#include "Bytes.h"
#include "Claim.h"
#include "ColourProfile.h"

namespace qvrs {

// A JP2 file's codestream (its boxes walked to jp2c), or a bare codestream:
// OpenJPEG decodes a tile whole, as 32-bit samples. A JP2 whose boxes
// cannot be walked to it is malformed.
// What the look found in a JPEG 2000's header.
struct Jpeg2000Look {
    // Samples the header says are signed, where GDAL may not.
    bool signedSamples = false;
    // A JP2's enumerated colour space, 0 for none.
    int colourSpace = 0;
    // A layout GDAL does not read (Jpeg2000LayoutOf), decoded here.
    bool decodedWhole = false;
    // The palette column each of the three channels takes (its component
    // mapping box), where that is another order than the columns' own:
    // GDAL builds the colour table from the columns as they stand.
    bool paletteReordered = false;
    int paletteColumns[3] = {0, 1, 2};
};

// Fills `columns` with the palette column each channel of a JP2's cmap
// box takes, where it maps three channels to the three columns of a
// palette in another order than their own; false otherwise.
bool Jpeg2000PaletteOrder(const ByteReader& r, int (&columns)[3]);

Claim Jpeg2000Claim(const ByteReader& r);

// The codestream from `at` to `end`.
Claim CodestreamClaim(const ByteReader& r, std::int64_t at, std::int64_t end);

// The enumerated colour space of a JP2's colour box, colr (16 sRGB,
// 17 greyscale, 18 sYCC, 12 CMYK); 0 for none (a bare codestream, or a
// colour profile instead).
int Jpeg2000ColourSpace(const ByteReader& r);
// The ICC profile of its colour box (methods 2 and 3), or none.
ColourProfile Jpeg2000Profile(const ByteReader& r);

// Whether that colour space is one of light: sRGB or sYCC (OpenJPEG turns
// sYCC into RGB).
inline bool IsRgbColourSpace(int space) {
    return space == 16 || space == 18;
}

// Whether the codestream says any component is signed (GDAL 3.6 gives
// signed 8-bit components as unsigned bytes).
bool Jpeg2000IsSigned(const ByteReader& r);

// Whether the image is laid out in a way GDAL 3.6 does not read, and what
// decoding the whole image then holds: every component at its own sampling
// as 32-bit samples, and the image as bytes. GDAL does not read a component
// sampled more coarsely than the image otherwise than 4:2:0 (it reads three
// components, the second and third at half width and height, and refuses
// every other subsampling), nor a grid of several tiles across or down
// whose origin is not the image's (it takes tile n to start n tiles from
// the image's corner, and fails the rows of the tiles that do not).
struct Jpeg2000Layout {
    bool decodedWhole = false;
    double wholeImageBytes = 0;
};
Jpeg2000Layout Jpeg2000LayoutOf(const ByteReader& r);

}  // namespace qvrs

#endif
