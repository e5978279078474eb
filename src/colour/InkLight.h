// Light from one ink and black: what is left of 255 once both are taken
// away, never below zero. The one rule for CMYK pixels (the module) and
// CMYK colour-table entries (the raster library) alike.
#ifndef READIMAGE_SRC_COLOUR_INKLIGHT_H
#define READIMAGE_SRC_COLOUR_INKLIGHT_H

namespace readimage::colour {

// The sum is formed at full width: ink plus black of 255 or more is no light.
constexpr int LightFromInk(int ink, int black) {
    // Written as a clamp rather than a test of the sum so that the compiler
    // keeps it free of branches: it runs three times for every CMYK pixel.
    const int light = 255 - (ink + black);
    return light > 0 ? light : 0;
}

}  // namespace readimage::colour

#endif
