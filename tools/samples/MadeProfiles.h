// ICC profiles made by Little CMS from numbers that tests also convert
// with themselves, in doubles: the profile is the generator, the oracle the
// test's own arithmetic. The fuzzers' seeds carry them too.
#ifndef READIMAGE_TOOLS_SAMPLES_MADEPROFILES_H
#define READIMAGE_TOOLS_SAMPLES_MADEPROFILES_H

#include <array>
#include <cstdint>
#include <vector>

namespace madeprofiles {

// Chromaticities x, y.
struct Xy {
    double x, y;
};

// An RGB space of three primaries, a white and a pure power curve.
struct RgbSpace {
    Xy red, green, blue, white;
    double gamma;
    const char* name = "RGB";  // the profile's description
};

extern const RgbSpace kAdobeRgb;   // D65, gamma 563/256
extern const RgbSpace kDisplayP3;  // D65, here with a pure 2.2 curve
extern const RgbSpace kProPhoto;   // D50, gamma 1.8
extern const RgbSpace kSrgbPrimariesGamma22;

// A matrix and curves profile of `space`.
std::vector<std::uint8_t> RgbProfile(const RgbSpace& space);
// Little CMS's own sRGB profile.
std::vector<std::uint8_t> SrgbProfile();
// A grey profile of a pure power curve, white D50.
std::vector<std::uint8_t> GreyProfile(double gamma);
// A CMYK output profile whose CIELab (D50) is affine in the inks (CmykLab),
// its header's intent relative colorimetric.
std::vector<std::uint8_t> CmykProfile();
std::array<double, 3> CmykLab(double c, double m, double y, double k);  // inks 0..1
// A v4 RGB input profile whose device-to-PCS table (D2B0, which takes
// precedence over its A2B0) is `steps` identity steps: each a 3 x 3 matrix,
// or with `wideGrids` a matrix out to 15 channels and a grid of 15 inputs
// back. A few steps of matrices are a real profile's table; thousands, or a
// few grids of 15 inputs, cost Little CMS minutes.
std::vector<std::uint8_t> SteppedRgbProfile(int steps, bool wideGrids = false);

// sRGB bytes, worked in doubles: of linear light in `space` (its white
// adapted to D65 by Bradford, as profiles do through their D50 space), and
// of CIELab (D50).
std::array<int, 3> SrgbOfRgb(const RgbSpace& space, int r, int g, int b);
std::array<int, 3> SrgbOfLab(const std::array<double, 3>& lab);

}  // namespace madeprofiles

#endif
