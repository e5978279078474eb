/*
 * Patches a byte copy of a source's Exif block in place, through two lambdas that read and write
 * numbers in the byte order its II or MM header names; nothing is moved, so offsets inside stay
 * valid.
 */
#include "Exif.h"

namespace cli {

std::vector<std::uint8_t> OutputExif(const unsigned char* exif, std::size_t size, int orientation) {
    if (exif == nullptr || size < 8) {
        return {};
    }
    std::vector<std::uint8_t> out(exif, exif + size);
    const bool little = out[0] == 'I' && out[1] == 'I';
    if (!little && !(out[0] == 'M' && out[1] == 'M')) {
        return {};
    }
    const auto get = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint32_t byte = out[at + static_cast<std::size_t>(little ? n - 1 - i : i)];
            v = (v << 8) | byte;
        }
        return v;
    };
    const auto put = [&](std::size_t at, int n, std::uint32_t v) {
        for (int i = 0; i < n; ++i) {
            out[at + static_cast<std::size_t>(little ? i : n - 1 - i)] =
                static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    const std::size_t ifd = get(4, 4);
    if (get(2, 2) != 42 || ifd + 2 > size) {
        return {};
    }
    const std::size_t entries = get(ifd, 2);
    // With the directory at 8 and 3 entries, `next` is 8 + 2 + 36 = 46, and the block needs 50
    // bytes. Checked before the loop, this keeps each entry in bounds.
    const std::size_t next = ifd + 2 + entries * 12;
    if (next + 4 > size) {
        return {};
    }
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t at = ifd + 2 + e * 12;
        // A SHORT, one of it, left-justified in its field.
        if (get(at, 2) == 274 && get(at + 2, 2) == 3 && get(at + 4, 4) == 1) {
            put(at + 8, 2, static_cast<std::uint32_t>(orientation));
        }
    }
    // Only the link is cleared; the bytes it led to stay in the block.
    put(next, 4, 0);
    return out;
}

}  // namespace cli
