#include "Gif.h"

#include <cstdint>
#include <cstring>

#include "Bytes.h"

namespace qvrs {
namespace {

// Reads a GIF block by block from the start; reads past the end fail.
class Walk {
  public:
    explicit Walk(const Input& input) : r_(input) {}
    // The next byte, or -1 at the end of the file.
    int Next() {
        std::uint32_t b = 0;
        return r_.U8(at_++, &b) ? static_cast<int>(b) : -1;
    }
    bool Take(std::uint8_t* out, std::size_t n) {
        const bool ok = r_.Bytes(at_, out, n);
        at_ += static_cast<std::int64_t>(n);
        return ok;
    }
    // Past a colour table of 2^(n+1) entries, when `flags` says there is one.
    void SkipTable(unsigned flags) {
        if ((flags & 0x80) != 0) {
            at_ += 3 * (std::int64_t{2} << (flags & 7));
        }
    }
    // Past a run of sub-blocks and its terminator.
    bool SkipSubBlocks() {
        int size = 0;
        while ((size = Next()) > 0) {
            at_ += size;
        }
        return size == 0;
    }

  private:
    ByteReader r_;
    std::int64_t at_ = 0;
};

}  // namespace

bool ReadGifScreen(const Input& input, GifScreen* screen) {
    Walk walk(input);
    std::uint8_t head[13];
    if (!walk.Take(head, sizeof head) ||
        (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)) {
        return false;
    }
    screen->width = static_cast<int>(Le(head + 6, 2));
    screen->height = static_cast<int>(Le(head + 8, 2));
    screen->background = (head[10] & 0x80) != 0 ? head[11] : 0;
    walk.SkipTable(head[10]);
    // Frames and extensions to the trailer; each block takes at least a byte,
    // so the walk ends with the file. A damaged block ends it too: GDAL reads
    // what it can.
    bool first = true;
    for (;;) {
        const int kind = walk.Next();
        if (kind == 0x2C) {
            std::uint8_t d[9];
            if (!walk.Take(d, sizeof d)) {
                return !first;
            }
            const int w = static_cast<int>(Le(d + 4, 2));
            const int h = static_cast<int>(Le(d + 6, 2));
            if (first) {
                screen->left = static_cast<int>(Le(d, 2));
                screen->top = static_cast<int>(Le(d + 2, 2));
                screen->frameWidth = w;
                screen->frameHeight = h;
                first = false;
            }
            screen->framePixels += static_cast<double>(w) * h;
            // Past the local table and the LZW minimum code size to the data.
            walk.SkipTable(d[8]);
            if (walk.Next() < 0 || !walk.SkipSubBlocks()) {
                return true;
            }
        } else if (kind == 0x21) {
            if (walk.Next() < 0 || !walk.SkipSubBlocks()) {
                return !first;
            }
        } else {
            return !first;  // the trailer, the end of the file or damage
        }
    }
}

}  // namespace qvrs
