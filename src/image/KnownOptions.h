// The options a host passed, as this library reads them.
#ifndef READIMAGE_SRC_IMAGE_KNOWNOPTIONS_H
#define READIMAGE_SRC_IMAGE_KNOWNOPTIONS_H

#include <cstddef>
#include <cstring>

#include "readimage/DrawOptions.h"

namespace readimage {

// `given` with the fields its host's header did not have (beyond its
// `size`) left at their defaults.
inline DrawOptions KnownOptions(const DrawOptions& given) {
    DrawOptions known;
    const std::size_t n = given.size < sizeof known ? given.size : sizeof known;
    if (n >= sizeof known.size) {
        std::memcpy(static_cast<void*>(&known), &given, n);
    }
    known.size = sizeof known;
    return known;
}

}  // namespace readimage

#endif
