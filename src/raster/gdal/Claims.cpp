#include "Claims.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Bmp.h"
#include "FileRead.h"
#include "GifScreen.h"

namespace qvrs {
namespace {

// Deflate gives at most 1032 bytes for one; a little over it allows for
// the PNG's own chunks.
constexpr double kMaxDeflateRatio = 1100;
// A JPEG 2000 tile needs at least its SOT marker segment and SOD marker.
constexpr double kMinTileBytes = 14;

// Reads from a file by absolute offset; a read past the end answers false.
class Reader {
  public:
    Reader(std::FILE* file, std::int64_t size) : file_(file), size_(size) {}
    std::int64_t size() const { return size_; }

    bool Bytes(std::int64_t at, void* out, std::size_t n) const {
        if (at < 0 || at + static_cast<std::int64_t>(n) > size_ || !SeekTo(file_, at)) {
            return false;
        }
        return std::fread(out, 1, n, file_) == n;
    }
    bool U8(std::int64_t at, std::uint32_t* v) const {
        unsigned char b = 0;
        const bool ok = Bytes(at, &b, 1);
        *v = b;
        return ok;
    }
    bool Le(std::int64_t at, int n, std::uint32_t* v) const {
        unsigned char b[4] = {};
        if (!Bytes(at, b, static_cast<std::size_t>(n))) {
            return false;
        }
        *v = 0;
        for (int i = n - 1; i >= 0; --i) {
            *v = (*v << 8) | b[i];
        }
        return true;
    }
    bool Be(std::int64_t at, int n, std::uint32_t* v) const {
        unsigned char b[4] = {};
        if (!Bytes(at, b, static_cast<std::size_t>(n))) {
            return false;
        }
        *v = 0;
        for (int i = 0; i < n; ++i) {
            *v = (*v << 8) | b[i];
        }
        return true;
    }
    bool StartsWith(std::int64_t at, const char* magic, std::size_t n) const {
        char b[16] = {};
        return n <= sizeof b && Bytes(at, b, n) && std::memcmp(b, magic, n) == 0;
    }

  private:
    std::FILE* file_;
    std::int64_t size_;
};

// GDAL's PNG driver holds an interlaced image whole, samples widened to
// bytes (or 16 bits).
Claim PngClaim(const Reader& r) {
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

// A run-length encoded BMP is decoded whole, at open, one byte a pixel, from
// at most two bytes a pixel of its stream (Bmp.h); other BMPs are read in
// place, so their rows must be there. Kinds the BMP reader does not take
// are left to GDAL, which refuses them.
Claim BmpClaim(const char* path, std::int64_t size) {
    Claim claim;
    BmpLayout l;
    if (!ReadBmpLayout(path, &l)) {
        return claim;
    }
    const double pixels = static_cast<double>(l.width) * l.height;
    if (l.compression == 1 || l.compression == 2) {
        claim.heldBytes = pixels + std::min(static_cast<double>(size), 2 * pixels);
    } else {
        claim.implausible =
            l.offBits + static_cast<double>(l.stride) * l.height > static_cast<double>(size);
    }
    return claim;
}

// giflib, under GDAL's GIF driver, reads every frame of the file at open.
Claim GifClaim(const char* path) {
    Claim claim;
    GifScreen screen;
    if (ReadGifScreen(path, &screen)) {
        claim.heldBytes = screen.framePixels;
    }
    return claim;
}

// GDAL's WebP driver decodes the whole image into RGB or RGBA.
Claim WebpClaim(const Reader& r) {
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
    }
    claim.heldBytes = w * h * bands;
    return claim;
}

// Whether the marker segments of a JPEG 2000 codestream's main header, and
// its tile-parts, each end within `end`, where the codestream says it ends.
// Parts past the end of a truncated file are left to the decoder, which
// reports them as failed reads.
bool WithinCodestream(const Reader& r, std::int64_t at, std::int64_t end) {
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

// OpenJPEG decodes a JPEG 2000 tile whole, as 32-bit samples.
Claim CodestreamClaim(const Reader& r, std::int64_t at, std::int64_t end) {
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
Claim Jp2Claim(const Reader& r) {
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

// libjpeg keeps the whole image's coefficients for a progressive JPEG.
Claim JpegClaim(const Reader& r) {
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

bool SkipPnmSpace(const Reader& r, std::int64_t* at) {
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

bool PnmNumber(const Reader& r, std::int64_t* at, std::int64_t* value) {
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

// Binary greyscale (P5) and colour (P6) PNM are read in place.
Claim PnmClaim(const Reader& r, std::int64_t channels) {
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

}  // namespace

Claim ReadClaim(const char* path) {
    const PathInfo info = Inspect(path);
    File file = OpenToRead(path);
    if (info.kind != PathInfo::Regular || !file) {
        return Claim{};
    }
    const Reader r(file.get(), info.size);
    if (r.StartsWith(0, "\x89PNG\r\n\x1A\n", 8)) {
        return PngClaim(r);
    }
    if (r.StartsWith(0, "BM", 2)) {
        return BmpClaim(path, r.size());
    }
    if (r.StartsWith(0, "GIF87a", 6) || r.StartsWith(0, "GIF89a", 6)) {
        return GifClaim(path);
    }
    if (r.StartsWith(0, "RIFF", 4) && r.StartsWith(8, "WEBP", 4)) {
        return WebpClaim(r);
    }
    if (r.StartsWith(4, "jP  ", 4)) {  // as loosely as GDAL knows a JP2
        return Jp2Claim(r);
    }
    if (r.StartsWith(0, "\xFF\x4F\xFF\x51", 4)) {
        return CodestreamClaim(r, 0, r.size());
    }
    if (r.StartsWith(0, "\xFF\xD8", 2)) {
        return JpegClaim(r);
    }
    if (r.StartsWith(0, "P5", 2) || r.StartsWith(0, "P6", 2)) {
        return PnmClaim(r, r.StartsWith(0, "P5", 2) ? 1 : 3);
    }
    return Claim{};
}

}  // namespace qvrs
