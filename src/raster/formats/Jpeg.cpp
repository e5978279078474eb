#include "Jpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Tiff.h"

namespace qvrs {

// libjpeg keeps the whole image's coefficients for a progressive JPEG.
Claim JpegClaim(const ByteReader& r) {
    Claim claim;
    std::int64_t at = 2;
    for (int segments = 0; segments < 1024; ++segments) {
        std::uint32_t marker = 0, length = 0;
        if (!r.Be(at, 2, &marker) || (marker >> 8) != 0xFF) {
            return claim;
        }
        if (marker == 0xFFD9 || marker == 0xFFDA) {
            return claim;  // end, or the scan before any frame header
        }
        if (!r.Be(at + 2, 2, &length)) {
            return claim;
        }
        const std::uint32_t kind = marker & 0xFF;
        const bool frame =
            kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
        if (frame) {
            const bool progressive = kind == 0xC2 || kind == 0xC6 || kind == 0xCA || kind == 0xCE;
            std::uint32_t h = 0, w = 0, comps = 0;
            if (!progressive || !r.Be(at + 5, 2, &h) || !r.Be(at + 7, 2, &w) ||
                !r.U8(at + 9, &comps)) {
                return claim;
            }
            std::uint32_t hMax = 1, vMax = 1;
            for (std::uint32_t c = 0; c < comps; ++c) {
                std::uint32_t s = 0;
                if (!r.U8(at + 11 + 3 * c, &s)) {
                    return claim;
                }
                hMax = std::max(hMax, s >> 4);
                vMax = std::max(vMax, s & 15);
            }
            for (std::uint32_t c = 0; c < comps; ++c) {
                std::uint32_t s = 0;
                r.U8(at + 11 + 3 * c, &s);
                const double cw = std::ceil(static_cast<double>(w) * std::max(1u, s >> 4) / hMax);
                const double ch = std::ceil(static_cast<double>(h) * std::max(1u, s & 15) / vMax);
                claim.heldBytes += std::ceil(cw / 8) * std::ceil(ch / 8) * 64 * 2;
            }
            return claim;
        }
        at += 2 + length;
    }
    return claim;
}

int ExifOrientation(const std::vector<std::uint8_t>& head) {
    const std::size_t n = head.size();
    if (n < 4 || head[0] != 0xFF || head[1] != 0xD8) {
        return 0;
    }
    // Markers up to the first scan; Exif is an APP1 segment.
    std::size_t at = 2;
    while (at + 4 <= n && head[at] == 0xFF && head[at + 1] != 0xDA) {
        const std::size_t length = (std::size_t{head[at + 2]} << 8) | head[at + 3];
        if (head[at + 1] == 0xE1 && at + 10 <= n && std::memcmp(&head[at + 4], "Exif", 4) == 0) {
            const std::size_t start = at + 10;
            const std::size_t end = std::min(n, at + 2 + length);
            return end > start ? TiffOrientation(&head[start], end - start) : 0;
        }
        at += 2 + length;
    }
    return 0;
}

}  // namespace qvrs
