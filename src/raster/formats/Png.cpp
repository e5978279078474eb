#include "Png.h"

#include <cmath>

namespace qvrs {
namespace {

// Deflate gives at most 1032 bytes for one; a little over it allows for
// the PNG's own chunks.
constexpr double kMaxDeflateRatio = 1100;

}  // namespace

Claim PngClaim(const ByteReader& r) {
    Claim claim;
    std::uint32_t w = 0, h = 0, depth = 0, type = 0, interlace = 0;
    if (!r.StartsWith(12, "IHDR", 4) || !r.Be(16, 4, &w) || !r.Be(20, 4, &h) || !r.U8(24, &depth) ||
        !r.U8(25, &type) || !r.U8(28, &interlace)) {
        return claim;
    }
    const double channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    const double rowBytes = std::ceil(static_cast<double>(w) * channels * depth / 8);
    const double raw = static_cast<double>(h) * (1 + rowBytes);
    claim.implausible = raw > static_cast<double>(r.size()) * kMaxDeflateRatio;
    if (interlace != 0) {
        claim.heldBytes = static_cast<double>(w) * h * channels * (depth == 16 ? 2 : 1);
    }
    return claim;
}

}  // namespace qvrs
