// libFuzzer target: any bytes as an image file, opened and drawn in fit and
// native mode onto a counting device.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "readimage/ImageFile.h"

namespace {

class CountingDevice : public DeviceDriver {
  public:
    int SetColor(const DeviceColor* color) override {
        sum += color->black + color->red;
        return 1;
    }
    int DrawLine(double x1, double y1, double x2, double y2) override {
        if (x2 != x1 + 1 || y1 != y2) {
            std::abort();  // a segment that is not one unit long and level
        }
        ++segments;
        return 1;
    }
    unsigned sum = 0;
    unsigned long segments = 0;
};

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
    CountingDevice device;
    if (image.OpenFile(path.c_str()) == 1) {
        image.DispImg(path.c_str(), &device, 48, 32, 0.5, -3, 0);
        // Native size only where it stays small, so each input runs quickly.
        if (static_cast<double>(image.GetColCount()) * image.GetRowCount() <= 4096.0) {
            image.DispImg(path.c_str(), &device, 1, 1, 0, 0, 1);
        }
    }
    image.CloseFile();
    std::remove(path.c_str());
    return 0;
}
