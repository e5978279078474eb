// PNG, as GDAL reads it through libpng: what a file claims. Its 8-bit,
// non-interlaced rows are read here (PngRows.h).
#ifndef QVRS_RASTER_FORMATS_PNG_H
#define QVRS_RASTER_FORMATS_PNG_H

#include <cstdint>
#include <vector>

#include "Bytes.h"
#include "Claim.h"
#include "ColourProfile.h"

namespace qvrs {

// IHDR, as the file states it.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned depth = 0;
    unsigned colourType = 0;
    unsigned compression = 0;
    unsigned filter = 0;
    unsigned interlace = 0;
};

// False when the file does not begin with an IHDR chunk.
bool ReadPngHeader(const ByteReader& r, PngHeader* header);

// Whether every chunk before the image data ends within the file: libpng
// allocates a chunk's stated length before reading it, so a 57-byte file
// whose text chunk claims 2 GiB would take 2 GiB.
bool ChunksBeforeDataFit(const ByteReader& r);

// An interlaced image is held whole, samples widened to bytes (or 16
// bits); a deflate stream gives at most about 1100 bytes for one, so a
// file of `fileBytes` holds no more rows than that.
// The Exif block of a PNG's eXIf chunk (a TIFF structure; 64 KiB at
// most), or none.
std::vector<std::uint8_t> PngExif(const ByteReader& r);
// The ICC profile of its iCCP chunk; none for an sRGB chunk, which says
// the colours are sRGB already.
ColourProfile PngProfile(const ByteReader& r);

Claim PngClaim(const PngHeader& header, std::int64_t fileBytes);

// Whether the GDAL in use gives the samples of an interlaced 16-bit PNG
// byte-swapped (GDAL 3.6 does, on little-endian machines): found once, by
// reading a one-pixel file of a known sample.
bool GdalSwapsInterlacedWidePng();

// Whether the PNG with `header` is one GDAL delivers swapped.
inline bool SwappedByGdal(const PngHeader& header) {
    return header.depth == 16 && header.interlace == 1 && GdalSwapsInterlacedWidePng();
}

}  // namespace qvrs

#endif
