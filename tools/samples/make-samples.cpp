// Writes the project's sample images: a palette, an RGB and a CMYK test
// chart. Usage: make-samples DIR
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "MadeProfiles.h"
#include "WriteImage.h"

namespace {

// Both charts divide these sizes evenly: eight bars of 30 pixels across, and for the palette 16
// columns of 15 pixels by 16 rows of 10.
constexpr int kWidth = 240;
constexpr int kHeight = 160;

using Pixel = std::function<std::uint8_t(int band, int x, int y)>;

std::uint8_t Clamp(double v) {
    // The limits come before the cast because converting an out-of-range double to an 8-bit
    // integer is undefined. Fractions are dropped, not rounded.
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Bars on top, ramps in the middle, a smooth field below: every region is
// easy to recognise and to compare by eye.
int Region(int y) {
    // Rows 48 to 111 make 64 rows, which the charts split into four ramps of 16. Moving either
    // limit means changing the `(y - 48) / 16` in both charts too.
    return y < 48 ? 0 : y < 112 ? 1 : 2;
}

std::uint8_t RgbChart(int band, int x, int y) {
    static const std::uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                            {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                                            {0, 0, 255},     {0, 0, 0}};
    switch (Region(y)) {
        case 0:
            // Bands count from 1, hence the `- 1`. The last column, x = 239, gives 1912 / 240 = 7,
            // the last bar.
            return bars[x * 8 / kWidth][band - 1];
        case 1: {
            const int ramp = (y - 48) / 16;  // red, green, blue, grey
            // Dividing by `kWidth - 1` lets the ramp reach both ends: 0 at x = 0 and 255 at x =
            // 239.
            const auto v = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
            return ramp == 3 || ramp == band - 1 ? v : 0;
        }
        default: {
            // The band offsets shift the wave so the channels differ and the field shows colour
            // instead of grey.
            const double t = std::sin((x + band * 40) / 30.0) * std::cos((y - band * 20) / 25.0);
            return Clamp(128 + 120 * t);
        }
    }
}

std::uint8_t CmykChart(int band, int x, int y) {
    // Bars: C, M, Y, K, C+M, C+Y, M+Y, C+M+Y+K.
    static const std::uint8_t bars[8][4] = {{255, 0, 0, 0},   {0, 255, 0, 0},      {0, 0, 255, 0},
                                            {0, 0, 0, 255},   {255, 255, 0, 0},    {255, 0, 255, 0},
                                            {0, 255, 255, 0}, {255, 255, 255, 255}};
    switch (Region(y)) {
        case 0:
            return bars[x * 8 / kWidth][band - 1];
        case 1: {
            const int ramp = (y - 48) / 16;
            // Four strips match four bands, so black takes the last one and no grey case is
            // needed.
            return ramp == band - 1 ? static_cast<std::uint8_t>(x * 255 / (kWidth - 1)) : 0;
        }
        default: {
            const double t = std::sin((x + band * 50) / 35.0) * std::cos((y + band * 15) / 20.0);
            // Black stays within 0 to 80 while the other inks reach 200, so it doesn't drown the
            // colours.
            return band == 4 ? Clamp(40 * (1 + t)) : Clamp(100 + 100 * t);
        }
    }
}

// Indices into a 256-colour table of hue by lightness.
std::uint8_t PaletteChart(int, int x, int y) {
    const int hue = x * 16 / kWidth;
    const int light = y * 16 / kHeight;
    // Row times 16 plus column, from 0 to 255; PaletteEntry takes the index apart the same way, so
    // the two must change together.
    return static_cast<std::uint8_t>(light * 16 + hue);
}

samples::RGB PaletteEntry(int i) {
    const double hue = (i % 16) / 16.0 * 6.0;
    const double light = (i / 16) / 15.0;
    // Triangle waves around the colour wheel, clamped in `shade`: hue 0 gives 2 - 2 = 0 for green
    // and -1 + 3 = 2 for red, so pure red.
    const double r = std::fabs(hue - 3) - 1, g = 2 - std::fabs(hue - 2), b = 2 - std::fabs(hue - 4);
    auto shade = [&](double c) {
        c = c < 0 ? 0 : c > 1 ? 1 : c;
        // Below half lightness the colour scales up from black, above it blends towards white.
        // Index 128 has light 8/15, giving (255, 17, 17).
        return static_cast<short>(
            std::lround(255 * (light < 0.5 ? c * light * 2 : c + (1 - c) * (light - 0.5) * 2)));
    };
    return samples::RGB{shade(r), shade(g), shade(b)};
}

bool Write(const std::string& path, const char* driver, int bands, const Pixel& pixel,
           std::vector<std::string> options, bool palette) {
    samples::ImageDesc image;
    image.driver = driver;
    image.width = kWidth;
    image.height = kHeight;
    image.bands = bands;
    image.sample = pixel;
    image.options = std::move(options);
    for (int i = 0; palette && i < 256; ++i) {
        image.palette.push_back(PaletteEntry(i));
    }
    return samples::Write(path, image);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-samples DIR\n");
        return 2;
    }
    GDALAllRegister();
    // Keeps GDAL from leaving .aux.xml files beside the samples.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    const std::string dir = argv[1];
    // The chain stops at the first failure, leaving the files already written in place.
    const bool ok =
        Write(dir + "/chart-palette.gif", "GIF", 1, PaletteChart, {}, true) &&
        Write(dir + "/chart-rgb.png", "PNG", 3, RgbChart, {"ZLEVEL=9"}, false) &&
        Write(dir + "/chart-cmyk.tif", "GTiff", 4, CmykChart,
              {"PHOTOMETRIC=CMYK", "COMPRESS=DEFLATE", "PREDICTOR=2"}, false) &&
        // The RGB chart's numbers tagged as Adobe RGB: a viewer
        // shows them otherwise than as sRGB.
        Write(dir + "/chart-adobe.jpg", "JPEG", 3, RgbChart,
              {"QUALITY=95",
               samples::ProfileOption(madeprofiles::RgbProfile(madeprofiles::kAdobeRgb))},
              false);
    if (!ok) {
        std::fprintf(stderr, "make-samples: %s\n", CPLGetLastErrorMsg());
        return 1;
    }
    return 0;
}
