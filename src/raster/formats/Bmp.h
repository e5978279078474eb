// BMP, read here rather than by GDAL. GDAL's BMP driver opens no file with
// a v4 or v5 header (what most Windows programs and ImageMagick write),
// draws 32-bit colour masks with the wrong channels, rejects 16-bit masks
// other than 5-5-5 and 5-6-5, leaves the pixels a run-length delta skips
// uninitialised (so what is drawn changes from run to run), ignores the
// end-of-line code and starts RLE4 runs of even length with the wrong
// nibble. This reader takes OS/2 1.x and Windows v3, v4 and v5 headers,
// 1-, 2-, 4- and 8-bit palettes, 16-, 24- and 32-bit colour with or
// without masks, bottom-up and top-down rows, and RLE8, RLE4 and OS/2's
// RLE24.
#ifndef QVRS_RASTER_FORMATS_BMP_H
#define QVRS_RASTER_FORMATS_BMP_H

#include <cstdint>
#include <memory>
#include <vector>

#include "Claim.h"
#include "Input.h"
#include "Presentation.h"
#include "qvRsTypes.h"

namespace qvrs {

struct BmpLayout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bits = 0;
    // 0 none, 1 RLE8, 2 RLE4, 3 or 6 colour masks, 4 RLE24 (an OS/2 2.x
    // header's; a Windows header's 4 is JPEG, left to GDAL).
    int compression = 0;
    std::uint32_t offBits = 0;
    std::uint32_t masks[3] = {};          // red, green, blue, for 16 and 32 bits
    std::vector<QVRSColorEntry> palette;  // for 1 to 8 bits
    std::size_t stride = 0;               // bytes a stored row, for uncompressed rows

    bool indexed() const { return bits <= 8; }
    bool runLengths() const { return compression == 1 || compression == 2 || compression == 4; }
    // Bytes a run-length stream takes for one pixel at most: a run of one.
    std::size_t runBytesPerPixel() const { return compression == 4 ? 4 : 2; }
};

// The layout of a BMP this reader takes, from the file's head; false for
// anything else (JPEG or PNG inside a BMP, damaged headers), which is left
// to GDAL.
bool ReadBmpLayout(const Input& input, BmpLayout* layout);

// A run-length encoded BMP is decoded whole, at open, one byte a pixel (an
// index) or three (RLE24), from at most runBytesPerPixel() of its stream, and a vast one whose runs
// set almost none of it is implausible; other BMPs are read in place, so
// their rows must be in the file.
Claim BmpClaim(const BmpLayout& layout, const Input& input);

// A run-length encoded image decoded whole, by the format's rules, into
// `pixels`: an index a pixel, or red, green, blue (RLE24). Pixels a delta,
// an early end of line or an early end of the bitmap leave are index 0, or
// black. Its size is held to the decoder budget before this runs.
bool DecodeRunLengths(const Input& input, const BmpLayout& layout,
                      std::vector<std::uint8_t>* pixels);

// Uncompressed rows, read from the file one at a time as they are asked for.
class BmpRows {
  public:
    BmpRows(std::shared_ptr<const Input> input, const BmpLayout& layout);
    // Row y (0 at the top): one index a pixel, or red, green, blue a pixel;
    // null when the row cannot be read (the file ends first).
    const std::uint8_t* Row(int y);

  private:
    std::shared_ptr<const Input> input_;
    BmpLayout layout_;
    std::vector<std::uint8_t> stored_;
    std::vector<std::uint8_t> row_;
    int rowIndex_ = -1;
};

// Presents a BMP read here: one band of palette indices with its table, or
// red, green and blue; QVRS_ReadFailed when a run-length image cannot be
// read.
QVRSReason OpenBmp(const BmpLayout& layout, const std::shared_ptr<const Input>& input,
                   Presentation* presented);

}  // namespace qvrs

#endif
