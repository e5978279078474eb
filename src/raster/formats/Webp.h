// WebP: stills as GDAL reads them through libwebp, and the first frame of
// an animation, which GDAL 3.6 does not decode, read here through libwebp's
// demux API where the build has it.
#ifndef QVRS_RASTER_FORMATS_WEBP_H
#define QVRS_RASTER_FORMATS_WEBP_H

#include <string>
#include <vector>

#include "Bytes.h"
#include "Claim.h"
#include "Presentation.h"
#include "qvRsImgIOMinDep.h"

namespace qvrs {

// GDAL's WebP driver decodes the whole image into RGB or RGBA; an
// animation's first frame is composed here on a canvas of RGBA, with the
// file in memory and libwebp's own canvases. `animated` says which.
struct WebpLook {
    bool animated = false;  // its first frame is decoded here
};

Claim WebpClaim(const ByteReader& r, bool* animated);

// Presents an animated WebP's frame `page` (from 1) as shown on its canvas,
// as red, green and blue, opacity left out; QVRS_NoSuchPage past the last,
// QVRS_ReadFailed when it cannot be decoded.
// The Exif block of a WebP's EXIF chunk (a TIFF structure, JPEG's "Exif"
// prefix left out; 64 KiB at most), or none.
std::vector<std::uint8_t> WebpExif(const ByteReader& r);
// The ICC profile of its ICCP chunk, or none.
ColourProfile WebpProfile(const ByteReader& r);

QVRSReason OpenAnimatedWebp(const std::shared_ptr<const Input>& input, int page,
                            Presentation* presented, std::string* detail);

}  // namespace qvrs

#endif
