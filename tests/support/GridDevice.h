// A DeviceDriver that paints each unit segment as one cell of a grid, by the
// same cell mapping as the command's devices: an image drawn at native size
// at origin (0, 0) lands cell for pixel, upright.
#ifndef READIMAGE_TESTS_SUPPORT_GRIDDEVICE_H
#define READIMAGE_TESTS_SUPPORT_GRIDDEVICE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Area.h"
#include "Fixtures.h"
#include "SameColour.h"
#include "colour/DeviceColour.h"
#include "readimage/DeviceDriver.h"
#include "readimage/ImageFile.h"

class GridDevice : public DeviceDriver {
  public:
    GridDevice(int width, int height)
        : area_(devices::Area{0, static_cast<double>(height), width, height}),
          cells_(static_cast<std::size_t>(width) * height) {}

    int SetColor(const DeviceColor* color) override {
        current_ = *color;
        return 1;
    }
    int DrawLine(double x1, double y1, double, double) override {
        int column = 0;
        int row = 0;
        if (!devices::CellOf(area_, x1, y1, &column, &row)) {
            ++outside;
            return 1;
        }
        cells_[static_cast<std::size_t>(row) * area_.width + column] = current_;
        return 1;
    }
    const DeviceColor& At(int x, int y) const {
        return cells_[static_cast<std::size_t>(y) * area_.width + x];
    }

    int outside = 0;

  private:
    devices::Area area_;
    std::vector<DeviceColor> cells_;
    DeviceColor current_{};
};

// The record the device must get for pixel (x, y) of a file GDAL read
// itself: the oracle for what is drawn.
inline DeviceColor RecordFromGdal(const fixtures::Pixels& source, int x, int y) {
    const std::size_t at = static_cast<std::size_t>(y) * source.width + x;
    const auto& s = source.samples;
    if (s.size() == 1) {
        const auto& e = source.palette.at(s[0][at]);
        return readimage::colour::InksFromLight(int{e.r}, int{e.g}, int{e.b});
    }
    if (s.size() == 3) {
        return readimage::colour::InksFromLight(s[0][at], s[1][at], s[2][at]);
    }
    return readimage::colour::LightFromInks(s[0][at], s[1][at], s[2][at], s[3][at]);
}

// Draws `path` at native size and compares every pixel with
// `expected(x, y)`, naming the first few that differ.
inline void ExpectNativeDrawing(const std::string& path, int width, int height,
                                const std::function<DeviceColor(int x, int y)>& expected,
                                const readimage::DrawOptions& options = readimage::DrawOptions()) {
    SCOPED_TRACE(path);
    GridDevice grid(width, height);
    CImageFile image;
    ASSERT_EQ(image.DispImg(path.c_str(), &grid, 1, 1, 0, 0, 1, options), 1);
    EXPECT_EQ(image.GetColCount(), width);
    EXPECT_EQ(image.GetRowCount(), height);
    EXPECT_EQ(grid.outside, 0);
    EXPECT_FALSE(image.IsOpen());
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const DeviceColor want = expected(x, y);
            const DeviceColor& got = grid.At(x, y);
            if (!SameColour(got, want) && ++wrong <= 3) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": got light " << int{got.red} << ","
                              << int{got.green} << "," << int{got.blue} << " inks " << int{got.cyan}
                              << "," << int{got.magenta} << "," << int{got.yellow} << ","
                              << int{got.black} << ", want light " << int{want.red} << ","
                              << int{want.green} << "," << int{want.blue} << " inks "
                              << int{want.cyan} << "," << int{want.magenta} << ","
                              << int{want.yellow} << "," << int{want.black};
            }
        }
    }
}

#endif
