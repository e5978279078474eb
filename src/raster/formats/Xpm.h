// XPM, read here: GDAL's driver takes one character a pixel and colours
// written as #RRGGBB only, and refuses colour names (what ImageMagick and
// most programs write) and four-digit channels. This reader takes any
// number of characters a pixel, colours as #RGB to #RRRRGGGGBBBB, X11
// names and None, C comments anywhere between the strings.
#ifndef QVRS_RASTER_FORMATS_XPM_H
#define QVRS_RASTER_FORMATS_XPM_H

#include <cstdint>
#include <string>

#include "Claim.h"
#include "Input.h"
#include "Presentation.h"
#include "qvRsImgIOMinDep.h"

namespace qvrs {

// The values string: "width height colours characters-a-pixel".
struct XpmHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t colours = 0;
    std::int64_t charsPerPixel = 0;
};

// False when the file's head holds no values string this reader takes.
bool ReadXpmHeader(const Input& input, XpmHeader* header);

// The file is read whole and its pixels decoded at open: an index a pixel
// for up to 256 colours, else red, green, blue. A pixel takes its
// characters in the file: pixels beyond the file's size are implausible.
Claim XpmClaim(const XpmHeader& header, std::int64_t fileBytes);

// Presents the image as a palette band (up to 256 colours) or as RGB;
// None and a name it does not know are black, a pixel no colour names is
// the first colour. Rows missing at the end of the file fail their reads.
QVRSReason OpenXpm(const XpmHeader& header, const std::shared_ptr<const Input>& input,
                   Presentation* presented, std::string* detail);

// The colour an XPM colour value names: #RGB to #RRRRGGGGBBBB (each channel
// scaled to a byte, the nearest level), an X11 name (case and spaces
// ignored). False for None, and for what it does not know.
bool XpmColour(const std::string& value, std::uint8_t rgb[3]);

}  // namespace qvrs

#endif
