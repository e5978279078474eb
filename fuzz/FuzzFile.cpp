// libFuzzer target: any bytes as an image file, opened and drawn in fit and
// native mode, and with the drawing options (its colour profile applied
// among them), onto a device that checks every call.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ContractDevice.h"
#include "readimage/ImageFile.h"

namespace {

std::string TempPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/readimage-fuzz-" + std::to_string(getpid());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = TempPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    CImageFile image;
    ContractDevice device;
    if (image.OpenFile(path.c_str()) == 1) {
        // Most inputs small and quick; one in eight larger, into a box of
        // 1000 x 750 and at native size up to 2 megapixels (a few seconds
        // under the sanitizers), where decoders meet whole images.
        const bool large = size % 8 == 0;
        image.DispImg(path.c_str(), &device, large ? 1000 : 48, large ? 750 : 32, 0.5, -3, 0);
        const double pixels = static_cast<double>(image.GetColCount()) * image.GetRowCount();
        if (pixels <= (large ? 2097152.0 : 4096.0)) {
            image.DispImg(path.c_str(), &device, 1, 1, 0, 0, 1);
        }
    }
    // One in four small inputs again with every option that changes what
    // is read: its second page or frame (composed for a GIF or WebP),
    // turned, by area, its opacity composed, its profile applied, within a
    // host's budget.
    if (size % 4 == 1) {
        readimage::DrawOptions options;
        options.applyProfile = 1;
        options.page = 2;
        options.applyOrientation = 1;
        options.sampling = readimage::Sampling::Area;
        options.transparency = readimage::Transparency::Composed;
        options.decodingBudget = 64 << 20;
        image.DispImg(path.c_str(), &device, 40, 30, 0, 0, 0, options);
        options.page = 1;
        options.transparency = readimage::Transparency::Skipped;
        image.DispImg(path.c_str(), &device, 40, 30, 0, 0, 0, options);
    }
    // One in four others with its colour profile described and applied, by
    // nearest sample: a hostile profile meets Little CMS.
    if (size % 4 == 3) {
        readimage::DrawOptions options;
        options.applyProfile = 1;
        if (image.OpenFile(path.c_str(), options) == 1) {
            readimage::ProfileInfo info;
            image.GetProfileInfo(&info);
            image.DrawOpened(&device, 40, 30, 0, 0, 0, options);
        }
    }
    image.CloseFile();
    std::remove(path.c_str());
    if (device.faults != 0) {
        std::abort();  // a call out of rhythm, or a segment not one unit long and level
    }
    return 0;
}
