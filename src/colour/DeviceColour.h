// Derives the ink form of a colour from its light form and back.
//
// The bytes follow from IEEE double arithmetic in a fixed order with
// truncation, so the fast forms here are tables built by the very same
// formula and checked against it; this file must be compiled without
// floating-point contraction or fast-math (see CMakeLists.txt).
#ifndef READIMAGE_SRC_COLOUR_DEVICECOLOUR_H
#define READIMAGE_SRC_COLOUR_DEVICECOLOUR_H

#include <cstdint>

#include "InkLight.h"
#include "readimage/DeviceDriver.h"

namespace readimage::colour {

// The direct formulas: the reference every fast form must match byte for byte.
// Light components may lie outside 0..255 (damaged colour tables).
DeviceColor InksFromLightReference(int red, int green, int blue);
DeviceColor LightFromInksReference(std::uint8_t cyan, std::uint8_t magenta, std::uint8_t yellow,
                                   std::uint8_t black);

// Black depends only on m = min(255 - R, 255 - G); each ink only on its own
// light value and m.
struct InkTables {
    std::uint8_t black[256];
    std::uint8_t ink[256][256];  // [m][light value]
};
// Internal to the library: declared hidden so that the per-pixel lookups
// address it directly rather than through the global offset table.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((visibility("hidden")))
#endif
extern const InkTables kInkTables;

inline DeviceColor InksFromLight(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const unsigned m = 255u - (red > green ? red : green);
    const std::uint8_t* ink = kInkTables.ink[m];
    return DeviceColor{kInkTables.black[m], ink[red], ink[green], ink[blue], red, green, blue};
}

// Palette entries are signed 16-bit; only a damaged table leaves 0..255.
inline DeviceColor InksFromLight(int red, int green, int blue) {
    if (static_cast<unsigned>(red | green | blue) <= 255u) {
        return InksFromLight(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                             static_cast<std::uint8_t>(blue));
    }
    return InksFromLightReference(red, green, blue);
}

inline DeviceColor LightFromInks(std::uint8_t cyan, std::uint8_t magenta, std::uint8_t yellow,
                                 std::uint8_t black) {
    const auto light = [black](std::uint8_t ink) {
        return static_cast<std::uint8_t>(LightFromInk(ink, black));
    };
    return DeviceColor{black, cyan, magenta, yellow, light(cyan), light(magenta), light(yellow)};
}

}  // namespace readimage::colour

#endif
