// Output sizes the drawing loop can run through with 32-bit counters.
#ifndef READIMAGE_SRC_IMAGE_DRAWLIMITS_H
#define READIMAGE_SRC_IMAGE_DRAWLIMITS_H

#include <cmath>
#include <cstdint>
#include <limits>

namespace readimage {

// The loop counts i = 0, 1, ... while i < extent, so an extent above
// INT32_MAX would take the counter past its range.
inline bool IsDrawableExtent(double extent) {
    return std::isfinite(extent) && extent <= std::numeric_limits<std::int32_t>::max();
}

// Nearest source sample for output position `position`: trunc(p + 0.5)
// clamped to 0 .. count - 1. A product that is not a number (a zero
// position times an infinite scale) lands on 0.
inline std::int32_t SourceIndex(std::int32_t position, double scale, std::int32_t count) {
    const double p = position * scale + 0.5;
    if (p >= count) {
        return count - 1;
    }
    return p >= 0.0 ? static_cast<std::int32_t>(p) : 0;
}

}  // namespace readimage

#endif
