#include "Pnm.h"

#include <cctype>

namespace qvrs {
namespace {

bool SkipPnmSpace(const ByteReader& r, std::int64_t* at) {
    std::uint32_t c = 0;
    while (r.U8(*at, &c)) {
        if (c == '#') {
            while (r.U8(*at, &c) && c != '\n') {
                ++*at;
            }
        } else if (!std::isspace(static_cast<int>(c))) {
            return true;
        }
        ++*at;
    }
    return false;
}

bool PnmNumber(const ByteReader& r, std::int64_t* at, std::int64_t* value) {
    if (!SkipPnmSpace(r, at)) {
        return false;
    }
    std::uint32_t c = 0;
    *value = 0;
    int digits = 0;
    while (r.U8(*at, &c) && std::isdigit(static_cast<int>(c)) && digits < 10) {
        *value = *value * 10 + (c - '0');
        ++*at;
        ++digits;
    }
    return digits > 0;
}

}  // namespace

// Binary greyscale (P5) and colour (P6) PNM are read in place.
Claim PnmClaim(const ByteReader& r, std::int64_t channels) {
    Claim claim;
    std::int64_t at = 2, w = 0, h = 0, maxval = 0;
    if (!PnmNumber(r, &at, &w) || !PnmNumber(r, &at, &h) || !PnmNumber(r, &at, &maxval)) {
        return claim;
    }
    claim.implausible =
        static_cast<double>(at) + 1 +
            static_cast<double>(w) * static_cast<double>(h) * channels * (maxval > 255 ? 2 : 1) >
        static_cast<double>(r.size());
    return claim;
}

}  // namespace qvrs
