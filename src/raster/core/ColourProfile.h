// A colour profile the file embeds (ICC), as its bytes stand: found by each
// format's look, held by the presentation, given to the caller
// (rsmGetColourProfile), never interpreted here.
#ifndef QVRS_RASTER_CORE_COLOURPROFILE_H
#define QVRS_RASTER_CORE_COLOURPROFILE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvrs {

// Profiles of print workflows reach 2 to 3 MiB; a larger one is a claim.
constexpr std::uint64_t kMostProfileBytes = std::uint64_t{4} << 20;

struct ColourProfile {
    std::vector<std::uint8_t> bytes;  // empty for none
    // The size the file gives a profile beyond kMostProfileBytes, not kept.
    std::uint64_t refusedBytes = 0;

    bool empty() const { return bytes.empty() && refusedBytes == 0; }
    // Whether a profile of `size` bytes is kept; when not, it is noted.
    bool Fits(std::uint64_t size) {
        if (size > kMostProfileBytes) {
            bytes.clear();
            refusedBytes = size;
            return false;
        }
        return true;
    }
};

}  // namespace qvrs

#endif
