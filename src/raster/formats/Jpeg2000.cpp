#include "Jpeg2000.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvrs {
namespace {

constexpr double kMinTileBytes = 14;  // a tile's SOT marker segment and SOD

// Whether the marker segments of a JPEG 2000 codestream's main header, and
// its tile-parts, each end within `end`, where the codestream says it ends.
// Parts past the end of a truncated file are left to the decoder, which
// reports them as failed reads.
bool WithinCodestream(const ByteReader& r, std::int64_t at, std::int64_t end) {
    at += 2;  // SOC
    for (int segments = 0;; ++segments) {
        std::uint32_t marker = 0, length = 0;
        if (segments > 4096 || !r.Be(at, 2, &marker) || !r.Be(at + 2, 2, &length)) {
            return true;  // the file ends first
        }
        if (marker == 0xFF90) {
            break;
        }
        if ((marker >> 8) != 0xFF || length < 2 || at + 2 + length > end) {
            return false;
        }
        at += 2 + length;
    }
    while (at < end) {
        std::uint32_t marker = 0, length = 0, psot = 0;
        if (!r.Be(at, 2, &marker) || !r.Be(at + 2, 2, &length) || !r.Be(at + 6, 4, &psot)) {
            return true;
        }
        if (marker == 0xFFD9) {
            return true;
        }
        if (marker != 0xFF90 || length != 10) {
            return false;
        }
        if (psot == 0) {
            return true;  // the last tile-part, to the end of the codestream
        }
        if (psot < 14 || at + psot > end) {
            return false;
        }
        at += psot;
    }
    return at == end;
}

}  // namespace

// OpenJPEG decodes a JPEG 2000 tile whole, as 32-bit samples.
Claim CodestreamClaim(const ByteReader& r, std::int64_t at, std::int64_t end) {
    Claim claim;
    std::uint32_t x = 0, y = 0, x0 = 0, y0 = 0, tw = 0, th = 0, tx0 = 0, ty0 = 0, comps = 0;
    if (!r.StartsWith(at, "\xFF\x4F\xFF\x51", 4) || !r.Be(at + 8, 4, &x) || !r.Be(at + 12, 4, &y) ||
        !r.Be(at + 16, 4, &x0) || !r.Be(at + 20, 4, &y0) || !r.Be(at + 24, 4, &tw) ||
        !r.Be(at + 28, 4, &th) || !r.Be(at + 32, 4, &tx0) || !r.Be(at + 36, 4, &ty0) ||
        !r.Be(at + 40, 2, &comps) || tw == 0 || th == 0 || x <= x0 || y <= y0 || x < tx0 ||
        y < ty0) {
        claim.malformed = true;  // no codestream header OpenJPEG could start from
        return claim;
    }
    const double tilesAcross = std::ceil((static_cast<double>(x) - tx0) / tw);
    const double tilesDown = std::ceil((static_cast<double>(y) - ty0) / th);
    const double tileW = std::min(static_cast<double>(tw), static_cast<double>(x) - x0);
    const double tileH = std::min(static_cast<double>(th), static_cast<double>(y) - y0);
    claim.heldBytes = tileW * tileH * comps * 4;
    claim.implausible = tilesAcross * tilesDown * kMinTileBytes > static_cast<double>(r.size());
    claim.malformed = !WithinCodestream(r, at, end);
    return claim;
}

// The codestream is the contents of the top-level jp2c box. A file whose
// boxes cannot be walked to it is refused rather than left to OpenJPEG.
Claim Jp2Claim(const ByteReader& r) {
    std::int64_t at = 0;
    for (int boxes = 0; boxes < 4096; ++boxes) {
        std::uint32_t length = 0, high = 0, low = 0;
        char type[4] = {};
        if (!r.Be(at, 4, &length) || !r.Bytes(at + 4, type, 4)) {
            break;
        }
        std::int64_t header = 8;
        std::int64_t end = at + length;
        if (length == 1) {  // a 64-bit length follows
            if (!r.Be(at + 8, 4, &high) || !r.Be(at + 12, 4, &low) || high >= (1u << 30)) {
                break;
            }
            header = 16;
            end = at + ((std::int64_t{high} << 32) | low);
        } else if (length == 0) {
            end = r.size();  // to the end of the file
        }
        if (std::memcmp(type, "jp2c", 4) == 0) {
            return CodestreamClaim(r, at + header, end);
        }
        if (end < at + header || end >= r.size()) {
            break;
        }
        at = end;
    }
    Claim claim;
    claim.malformed = true;
    return claim;
}

}  // namespace qvrs
