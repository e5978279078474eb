/*
 * Reads the orientation from the start of a file. A JPEG's segments are walked to its Exif block,
 * while other content is tried as a TIFF; both paths end in TiffOrientation. The result is 2 to 8,
 * or 0 when there is nothing to apply, which covers the normal value 1, a missing tag and
 * unreadable data.
 */
#include "Orientation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FileRead.h"

namespace qvrs {
namespace {

// Tag 274 of the first IFD of the TIFF structure in `t` (a whole TIFF's
// start, or an Exif block).
int TiffOrientation(const std::uint8_t* t, std::size_t size) {
    if (size < 8 || !((t[0] == 'I' && t[1] == 'I') || (t[0] == 'M' && t[1] == 'M'))) {
        return 0;
    }
    const bool little = t[0] == 'I';
    // Does no bounds check, so callers must test the range first. The bytes 01 12 after "MM" and
    // 12 01 after "II" both give 274.
    const auto u = [&](std::size_t at, int n) -> std::uint32_t {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint32_t byte = t[at + static_cast<std::size_t>(little ? n - 1 - i : i)];
            v = (v << 8) | byte;
        }
        return v;
    };
    const std::size_t ifd = u(4, 4);
    if (ifd + 2 > size) {
        return 0;
    }
    const std::uint32_t entries = u(ifd, 2);
    // Each entry must lie wholly within the data: with the IFD at 8, the first spans bytes 10 to
    // 21 and needs a size of 22.
    for (std::uint32_t e = 0; e < entries && ifd + 2 + (e + 1) * 12 <= size; ++e) {
        const std::size_t at = ifd + 2 + e * 12;
        if (u(at, 2) == 274) {
            const std::uint32_t v = u(at + 8, 2);  // a SHORT, left-justified
            return v >= 2 && v <= 8 ? static_cast<int>(v) : 0;
        }
    }
    return 0;
}

}  // namespace

int ReadOrientation(const char* path) {
    std::vector<std::uint8_t> head;
    ReadStart(path, 65536 + 16, &head);
    const std::size_t n = head.size();
    if (n >= 4 && head[0] == 0xFF && head[1] == 0xD8) {
        // Markers up to the first scan; Exif is an APP1 segment.
        std::size_t at = 2;
        while (at + 4 <= n && head[at] == 0xFF && head[at + 1] != 0xDA) {
            const std::size_t length = (std::size_t{head[at + 2]} << 8) | head[at + 3];
            if (head[at + 1] == 0xE1 && at + 10 <= n &&
                std::memcmp(&head[at + 4], "Exif", 4) == 0) {
                // Skips marker, length, "Exif" and two padding bytes, because TIFF offsets count
                // from the byte-order mark.
                const std::size_t start = at + 10;
                const std::size_t end = std::min(n, at + 2 + length);
                return end > start ? TiffOrientation(&head[start], end - start) : 0;
            }
            // The length counts its own two bytes but not the marker's.
            at += 2 + length;
        }
        return 0;
    }
    return TiffOrientation(head.data(), n);
}

}  // namespace qvrs
