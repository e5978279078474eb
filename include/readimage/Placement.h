// The output size CImageFile::DispImg draws at: the one statement of the
// fit, for the library and for hosts that size a canvas before drawing.
#ifndef READIMAGE_PLACEMENT_H
#define READIMAGE_PLACEMENT_H

#include <cstdint>

namespace readimage {

struct OutputSize {
    double width;
    double height;
};

// The picture a drawing of an open image takes (CImageFile::GetPicture):
// the orientation applied, the picture as shown, and the part of it drawn
// (a region, or the whole), the picture whose size OutputSizeOf fits.
struct Picture {
    std::int32_t orientation;  // the tag applied, 1 for none
    std::int32_t shownWidth;   // the stored size, swapped for a turn
    std::int32_t shownHeight;
    std::int32_t regionX;  // the part drawn, in the shown picture's pixels
    std::int32_t regionY;
    std::int32_t regionWidth;
    std::int32_t regionHeight;
};

// With nativeSize == 1 one unit per pixel; otherwise the image fitted into
// boxWidth x boxHeight with its aspect kept: s = boxHeight / rowCount and
// t = boxWidth / colCount units per pixel; when s > t the width limits
// (height t * rowCount), otherwise the height does (width colCount * s).
// The drawing then covers ceil(width) x ceil(height) unit cells.
inline OutputSize OutputSizeOf(std::int32_t colCount, std::int32_t rowCount, double boxWidth,
                               double boxHeight, short nativeSize) {
    if (nativeSize == 1) {
        return OutputSize{static_cast<double>(colCount), static_cast<double>(rowCount)};
    }
    const double s = boxHeight / rowCount;
    const double t = boxWidth / colCount;
    if (s > t) {
        return OutputSize{boxWidth, t * rowCount};
    }
    return OutputSize{colCount * s, boxHeight};
}

}  // namespace readimage

#endif
