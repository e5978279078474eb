// The colour profile an open image embeds, and what a drawing that applies
// it (DrawOptions::applyProfile) does with it.
#ifndef READIMAGE_PROFILEINFO_H
#define READIMAGE_PROFILEINFO_H

#include <cstdint>

namespace readimage {

enum class ProfileUse : std::int32_t {
    // The file embeds none, or says its colours are sRGB (a PNG's sRGB
    // chunk, a JPEG XL encoded as sRGB).
    None = 0,
    // A drawing converts its colours to sRGB by it.
    Applied = 1,
    // It is equivalent to sRGB: a drawing converts nothing.
    AsSrgb = 2,
    // It cannot be applied (`why` says why): a drawing keeps the stored
    // colours.
    Ignored = 3,
};

struct ProfileInfo {
    ProfileUse use = ProfileUse::None;
    // Its size in the file, and what it says of itself ("" where it cannot
    // be read): its description, its colour space as ICC names it ("RGB",
    // "GRAY", "CMYK", "Lab", ...).
    std::uint32_t bytes = 0;
    // The profile's bytes, valid while the image stays open; null for none
    // and for one beyond the 4 MiB read.
    const unsigned char* data = nullptr;
    char description[128] = {};
    char space[8] = {};
    char why[128] = {};
};

}  // namespace readimage

#endif
