// libFuzzer target: box, origin and native flag as raw doubles (NaN,
// infinities, denormals, huge values) on a small valid image.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "readimage/ImageFile.h"

#ifndef FUZZ_IMAGE
#error "FUZZ_IMAGE names the image to draw"
#endif

namespace {

// Counts and checks every segment.
class BoundedDevice : public DeviceDriver {
  public:
    int SetColor(const DeviceColor*) override { return 1; }
    // Segments are level and x2 = x1 + 1 as computed in double; a NaN or
    // huge origin passes through as it is.
    int DrawLine(double x1, double y1, double x2, double y2) override {
        const bool level = y1 == y2 || (std::isnan(y1) && std::isnan(y2));
        const bool unit = x2 == x1 + 1 || (std::isnan(x1) && std::isnan(x2));
        if (!level || !unit) {
            std::abort();
        }
        ++segments;
        return 1;
    }
    unsigned long segments = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    double v[4] = {1, 1, 0, 0};
    short native = 0;
    std::memcpy(v, data, size < sizeof v ? size : sizeof v);
    if (size > sizeof v) {
        native = static_cast<short>(data[sizeof v] & 1);
    }
    // The fit shrinks one side to the image's aspect (FUZZ_ASPECT = width /
    // height), so this bounds the output; drawings of more than a few million
    // pixels take too long per input. fmin passes over a NaN side, which the
    // fit absorbs.
    const double bound = std::fmin(v[0] * v[0] / FUZZ_ASPECT, v[1] * v[1] * FUZZ_ASPECT);
    if (native == 0 && bound > 4e6) {
        return 0;
    }
    CImageFile image;
    BoundedDevice device;
    image.DispImg(FUZZ_IMAGE, &device, v[0], v[1], v[2], v[3], native);
    return 0;
}
