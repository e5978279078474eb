// The open image's colour profile as a drawing applies it.
#ifndef READIMAGE_SRC_IMAGE_PROFILES_H
#define READIMAGE_SRC_IMAGE_PROFILES_H

#include <memory>
#include <string>

#include "colour/Profile.h"
#include "readimage/Acceptance.h"
#include "readimage/ProfileInfo.h"

namespace readimage {

struct ImageProfile {
    ProfileUse use = ProfileUse::None;
    // The conversion where `use` is Applied.
    std::shared_ptr<const colour::ProfileTransform> transform;
    // Why it cannot be applied, where `use` is Ignored.
    std::string why;
};

// The profile of `dataset`, whose pixels are of `layout` (a palette's
// `table` telling grey from colour).
ImageProfile ProfileOf(void* dataset, PixelLayout layout, void* table);

}  // namespace readimage

#endif
