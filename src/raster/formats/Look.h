// One look at an input: which format its first bytes say it is, and what
// its header claims a decoder will hold, read before GDAL sees the file
// (several of GDAL's decoders allocate or decode a whole image, frame set
// or tile at open or at the first read, however small the file). What the
// look parsed is handed on to the presentation, so that no header is
// parsed twice.
#ifndef QVRS_RASTER_FORMATS_LOOK_H
#define QVRS_RASTER_FORMATS_LOOK_H

#include <optional>

#include "Bmp.h"
#include "Claim.h"
#include "Gif.h"
#include "Input.h"
#include "Png.h"
#include "Pnm.h"
#include "Xpm.h"

namespace qvrs {

// The formats this library opens, as their first bytes tell them.
enum class Format { Unknown, Png, Jpeg, Tiff, Gif, Bmp, Webp, Jpeg2000, Pnm, Xpm };

struct Look {
    Format format = Format::Unknown;
    // Empty for formats it does not model (GDAL then decides) and for
    // headers it cannot parse.
    Claim claim;
    // Its orientation tag (TIFF tag 274, a JPEG's Exif): 2 to 8 for a turn
    // or a flip, else 0.
    int orientation = 0;
    // A BMP this library reads itself.
    std::optional<BmpLayout> bmp;
    // A GIF's screen and frames.
    std::optional<GifScreen> gif;
    // A PNG's IHDR.
    std::optional<PngHeader> png;
    // A PNM this library reads itself.
    std::optional<PnmHeader> pnm;
    // An XPM this library reads itself.
    std::optional<XpmHeader> xpm;
    // An animated WebP, whose first frame this library decodes.
    bool animatedWebp = false;
    // Samples the header says are signed, where GDAL may not (JPEG 2000).
    bool signedSamples = false;
    // A JP2's enumerated colour space, 0 for none and for other formats.
    int colourSpace = 0;
    // A JPEG 2000 of subsampled components GDAL does not read, decoded here.
    bool upsampledJpeg2000 = false;
    // A TIFF whose first page holds inks, opened for them at once.
    bool tiffForInks = false;
};

Look LookAt(const Input& input);

}  // namespace qvrs

#endif
