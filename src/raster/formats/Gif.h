// Where a GIF's first frame lies on its logical screen. GDAL presents the
// frame alone, at its own size; viewers show the screen, the frame at its
// offset and the background colour around it.
#ifndef QVRS_RASTER_FORMATS_GIF_H
#define QVRS_RASTER_FORMATS_GIF_H

#include <memory>
#include <string>

#include "Claim.h"
#include "ColourProfile.h"
#include "Input.h"
#include "Presentation.h"
#include "VirtualInput.h"

namespace qvrs {

struct GifScreen {
    int width = 0;
    int height = 0;
    int left = 0;  // the first frame's place and size on the screen
    int top = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    // The screen's background index; 0 when the file has no global colour
    // table (the index then has nothing to name).
    int background = 0;
    // As far as the file can be walked: every frame's pixels together, the
    // frames, the sub-blocks of extensions (what GDAL's GIF driver, through
    // giflib, holds at open), and the box around all frames on the screen.
    double framePixels = 0;
    double frames = 0;
    double extensionBlocks = 0;
    double drawnPixels = 0;
    // An extension with no data at all (its first sub-block is the
    // terminator): giflib's whole-file reader, under GDAL's GIF driver,
    // then takes the next block's first byte for a sub-block's size and
    // fails; GDAL's BIGGIF driver reads such a file right.
    bool emptyExtension = false;
    // Bytes after a frame that begin no block (neither a frame, an
    // extension nor the trailer): giflib's whole-file reader fails there;
    // viewers show the frames before them, and GDAL's BIGGIF driver reads
    // the first.
    bool strayAfterFrame = false;
    // A frame with no colour table of its own in a file with no global
    // one: GDAL's drivers refuse the file.
    bool frameWithoutTable = false;
};

// False when `input` is not a GIF whose header and first frame's descriptor
// can be read.
// `profile`, where given, gets the ICC profile of an ICCRGBG1012
// application extension.
bool ReadGifScreen(const Input& input, GifScreen* screen, ColourProfile* profile = nullptr);

// giflib, under GDAL's GIF driver, reads every frame of the file at open,
// each with its own state and each extension sub-block apart. A screen far
// larger than the frames drawn on it is implausible.
Claim GifClaim(const GifScreen& screen);

// What a GIF with frames of no colour table at all is served to GDAL with:
// its header saying there is a global table, and that table a grey ramp
// of 256 levels, as Pillow draws such frames (the format leaves the
// colours to the decoder).
std::shared_ptr<const Preface> GreyGlobalTable(const Input& input);

// A GIF's first frame smaller than its screen, or away from its corner, is
// presented as the screen: the frame at its offset, the background index
// around it. Other GIFs are presented as GDAL gives them.
void PlaceOnScreen(const GifScreen& screen, Presentation& presented);

// A GIF's frame `page` (from 2; GDAL presents the first) as viewers show
// it: every frame to it drawn on the screen in turn, each disposed of as
// its graphic control says before the next, presented as red, green and
// blue with its opacity (rsmGetAlphaBand). QVRS_NoSuchPage past the last.
// Built where giflib is to be had (QVRS_HAVE_GIFLIB).
QVRSReason OpenGifFrame(const std::shared_ptr<const Input>& input, int page,
                        Presentation* presented, std::string* detail);

}  // namespace qvrs

#endif
