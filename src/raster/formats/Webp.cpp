#include "Webp.h"

#include <cstring>

namespace qvrs {

// GDAL's WebP driver decodes the whole image into RGB or RGBA.
Claim WebpClaim(const ByteReader& r) {
    Claim claim;
    char chunk[4] = {};
    if (!r.Bytes(12, chunk, 4)) {
        return claim;
    }
    double w = 0, h = 0, bands = 3;
    std::uint32_t a = 0, b = 0;
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        if (!r.Le(26, 2, &a) || !r.Le(28, 2, &b)) {
            return claim;
        }
        w = a & 0x3FFF;
        h = b & 0x3FFF;
    } else if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (!r.Le(21, 4, &a)) {
            return claim;
        }
        w = (a & 0x3FFF) + 1;
        h = ((a >> 14) & 0x3FFF) + 1;
        bands = (a >> 28) & 1 ? 4 : 3;
    } else if (std::memcmp(chunk, "VP8X", 4) == 0) {
        std::uint32_t flags = 0;
        if (!r.U8(20, &flags) || !r.Le(24, 3, &a) || !r.Le(27, 3, &b)) {
            return claim;
        }
        w = static_cast<double>(a) + 1;
        h = static_cast<double>(b) + 1;
        bands = (flags & 0x10) != 0 ? 4 : 3;
        // GDAL's driver decodes still images only: every row of an
        // animated one would fail.
        if ((flags & 0x02) != 0) {
            claim.unsupported = "an animated WebP";
        }
    }
    claim.heldBytes = w * h * bands;
    return claim;
}

}  // namespace qvrs
