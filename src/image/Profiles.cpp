/*
 * Decides how an image's embedded colour profile is used and, where possible, builds the transform
 * that applies it. ProfileOf fetches the bytes from the raster library, and SamplesOf tells it
 * which kind of samples the profile has to suit. The outcome is a use, with the cause in why when
 * the profile is ignored.
 */
#include "Profiles.h"

#include "qvRsImgIOMinDep.h"

namespace readimage {
namespace {

// What a profile is applied to: a palette whose every entry is grey is a
// grey image (its profile a grey one).
colour::Samples SamplesOf(PixelLayout layout, void* table) {
    if (layout == PixelLayout::Cmyk) {
        return colour::Samples::Cmyk;
    }
    if (layout == PixelLayout::Palette) {
        bool grey = true;
        for (int n = 0; n < 256 && grey; ++n) {
            QVRSColorEntry entry{};
            rsmGetColorEntryAsRGB(table, n, &entry);
            grey = entry.c1 == entry.c2 && entry.c2 == entry.c3;
        }
        if (grey) {
            return colour::Samples::Grey;
        }
    }
    return colour::Samples::Rgb;
}

}  // namespace

ImageProfile ProfileOf(void* dataset, PixelLayout layout, void* table) {
    ImageProfile profile;
    std::size_t size = 0;
    const unsigned char* bytes = rsmGetColourProfile(dataset, &size);
    if (bytes == nullptr && size == 0) {
        return profile;
    }
    if (bytes == nullptr) {
        profile.use = ProfileUse::Ignored;
        profile.why =
            "its colour profile of " + std::to_string(size) + " bytes is beyond the 4 MiB read";
        return profile;
    }
    profile.transform =
        colour::ProfileTransform::For(bytes, size, SamplesOf(layout, table), &profile.why);
    // No transform with an empty why means the samples are taken as sRGB already; a filled why
    // means the profile could not be used.
    profile.use = profile.transform     ? ProfileUse::Applied
                  : profile.why.empty() ? ProfileUse::AsSrgb
                                        : ProfileUse::Ignored;
    return profile;
}

}  // namespace readimage
