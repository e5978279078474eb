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
