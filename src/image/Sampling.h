// Sampling: which source row or column an output position draws (nearest),
// or which it covers and by how much (area).
#ifndef READIMAGE_SRC_IMAGE_SAMPLING_H
#define READIMAGE_SRC_IMAGE_SAMPLING_H

#include <cmath>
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

// The source samples output position `position` covers, [p * scale,
// (p + 1) * scale) within 0 .. count: `first` to `last`, the first and the
// last covered by the parts given (every one between wholly). A position
// whose span rounding leaves empty covers its nearest sample wholly.
struct Cover {
    std::int32_t first;
    std::int32_t last;
    double firstPart;
    double lastPart;

    double PartOf(std::int32_t index) const {
        return index == first ? firstPart : index == last ? lastPart : 1.0;
    }
};

inline Cover CoverOf(std::int32_t position, double scale, std::int32_t count) {
    const double from = position * scale;
    double to = (position + 1) * scale;
    if (to > count) {
        to = count;
    }
    const auto clamped = [count](double p) {
        return p >= count ? count - 1 : p >= 0.0 ? static_cast<std::int32_t>(p) : 0;
    };
    const std::int32_t first = clamped(from);
    std::int32_t last = clamped(std::ceil(to) - 1.0);
    if (last < first) {
        last = first;
    }
    if (!(to > from)) {
        return Cover{first, first, 1.0, 1.0};
    }
    if (first == last) {
        return Cover{first, last, to - from, to - from};
    }
    return Cover{first, last, first + 1 - from, to - last};
}

// How much a decoder may shrink a picture of `width` x `height` for an
// output of `outWidth` x `outHeight` units drawn from it by area: the
// largest of 8, 4 and 2 that leaves at least a pixel an output unit on
// both sides (ceil(width / f) >= ceil(outWidth)), else 1.
inline int ShrinkFactor(std::int32_t width, std::int32_t height, double outWidth,
                        double outHeight) {
    const double columns = std::ceil(outWidth);
    const double rows = std::ceil(outHeight);
    for (int f = 8; f > 1; f /= 2) {
        if ((std::int64_t{width} + f - 1) / f >= columns &&
            (std::int64_t{height} + f - 1) / f >= rows) {
            return f;
        }
    }
    return 1;
}

}  // namespace readimage

#endif
