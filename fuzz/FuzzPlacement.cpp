// libFuzzer target: box, origin and native flag as raw doubles (NaN,
// infinities, denormals, huge values) on a small valid image.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ContractDevice.h"
#include "readimage/ImageFile.h"

#ifndef FUZZ_IMAGE
#error "FUZZ_IMAGE names the image to draw"
#endif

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
    ContractDevice device;
    image.DispImg(FUZZ_IMAGE, &device, v[0], v[1], v[2], v[3], native);
    if (device.faults != 0) {
        std::abort();
    }
    return 0;
}
