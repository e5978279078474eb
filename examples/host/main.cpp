// A minimal host: draws an image file as text, one character per device unit,
// darker characters for more black ink.
#include <readimage/ImageFile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

class TextDevice : public DeviceDriver {
  public:
    TextDevice(int width, int height) : width_(width), rows_(height, std::string(width, ' ')) {}

    int SetColor(const DeviceColor* color) override {
        // Light to one of ten shades: '@' is darkest.
        const int light = (color->red * 3 + color->green * 6 + color->blue) / 10;
        shade_ = " .:-=+*#%@"[9 - light * 10 / 256];
        return 1;
    }
    int DrawLine(double x1, double y1, double, double) override {
        const long column = std::lround(x1);
        const long row = static_cast<long>(rows_.size()) - std::lround(y1);
        if (column >= 0 && column < width_ && row >= 0 && row < static_cast<long>(rows_.size())) {
            rows_[row][column] = shade_;
        }
        return 1;
    }
    void Print() const {
        for (const auto& row : rows_) {
            std::printf("%s\n", row.c_str());
        }
    }

  private:
    int width_;
    std::vector<std::string> rows_;
    char shade_ = ' ';
};

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: host IMAGE\n");
        return 2;
    }
    const int width = 72, height = 24;
    TextDevice device(width, height);
    CImageFile image;
    // Characters are taller than wide, so the picture comes out stretched.
    if (image.DispImg(argv[1], &device, width, height, 0, 0, 0) != 1) {
        std::fprintf(stderr, "host: %s: %s\n", argv[1],
                     CImageFile::ReasonText(image.GetLastReason()));
        return 1;
    }
    device.Print();
    std::printf("drew %s (%d x %d pixels) at %.1f x %.1f units\n", argv[1], image.GetColCount(),
                image.GetRowCount(), image.GetDispWidth(), image.GetDispHeight());
    return 0;
}
