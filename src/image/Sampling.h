// Nearest-sample selection: which source row or column an output position
// draws.
#ifndef READIMAGE_SRC_IMAGE_SAMPLING_H
#define READIMAGE_SRC_IMAGE_SAMPLING_H

#include <cstdint>

namespace readimage {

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
