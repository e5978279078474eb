// A DeviceDriver that paints each unit segment as one cell of a grid: the
// segment at height y covers the cell just below it, so an image drawn at
// native size at origin (0, 0) lands cell for pixel, upright.
#ifndef READIMAGE_TESTS_SUPPORT_GRIDDEVICE_H
#define READIMAGE_TESTS_SUPPORT_GRIDDEVICE_H

#include <cmath>
#include <vector>

#include "readimage/DeviceDriver.h"

class GridDevice : public DeviceDriver {
  public:
    GridDevice(int width, int height)
        : width(width), height(height), cells(static_cast<std::size_t>(width) * height) {}

    int SetColor(const DeviceColor* color) override {
        current_ = *color;
        return 1;
    }
    int DrawLine(double x1, double y1, double, double) override {
        const long col = std::lround(std::floor(x1));
        const long row = height - std::lround(std::ceil(y1));
        if (col < 0 || col >= width || row < 0 || row >= height) {
            ++outside;
            return 1;
        }
        cells[static_cast<std::size_t>(row) * width + col] = current_;
        return 1;
    }
    const DeviceColor& At(int x, int y) const {
        return cells[static_cast<std::size_t>(y) * width + x];
    }

    int width;
    int height;
    std::vector<DeviceColor> cells;
    int outside = 0;

  private:
    DeviceColor current_{};
};

#endif
