// JPEG 2000 files laid out as GDAL 3.6 does not read them (components
// subsampled otherwise than 4:2:0, tiles off the image's grid), read here
// through OpenJPEG.
#ifndef QVRS_RASTER_FORMATS_JPEG2000WHOLE_H
#define QVRS_RASTER_FORMATS_JPEG2000WHOLE_H

#include <memory>
#include <string>

#include "Input.h"
#include "Presentation.h"
#include "qvRsImgIOMinDep.h"

namespace qvrs {

// Decodes the whole image at open (its claim holds it to the decoder
// budget) and presents it as bytes, at its finest component's sampling:
// each coarser component upsampled by repeating its samples, as viewers
// do; three components of YCC (the colour box says
// sYCC, or none says anything and the second and third are the coarser)
// turned into RGB by the full-range BT.601 rule, the nearest level kept;
// one component grey, four inks unless the colour box says light; opacity
// left out. Signed or deeper than 16-bit components are presented as such
// (refused by the caller) and not decoded. QVRS_ReadFailed, with `detail`,
// when OpenJPEG cannot decode the file.
QVRSReason OpenWholeJpeg2000(const std::shared_ptr<const Input>& input, Presentation* presented,
                             std::string* detail);

}  // namespace qvrs

#endif
