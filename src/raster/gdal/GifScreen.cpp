#include "GifScreen.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "FileRead.h"

namespace qvrs {
namespace {

// Past a colour table of 2^(n+1) entries, when `flags` says there is one.
bool SkipTable(std::FILE* file, unsigned flags) {
    return (flags & 0x80) == 0 || std::fseek(file, 3L * (2L << (flags & 7)), SEEK_CUR) == 0;
}

// Past a run of sub-blocks and its terminator.
bool SkipSubBlocks(std::FILE* file) {
    int size = 0;
    while ((size = std::fgetc(file)) > 0) {
        if (std::fseek(file, size, SEEK_CUR) != 0) {
            return false;
        }
    }
    return size == 0;
}

}  // namespace

bool ReadGifScreen(const char* path, GifScreen* screen) {
    File file = OpenToRead(path);
    std::uint8_t head[13];
    if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head ||
        (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)) {
        return false;
    }
    screen->width = static_cast<int>(LittleEndian(head + 6, 2));
    screen->height = static_cast<int>(LittleEndian(head + 8, 2));
    screen->background = (head[10] & 0x80) != 0 ? head[11] : 0;
    if (!SkipTable(file.get(), head[10])) {
        return false;
    }
    // Frames and extensions to the trailer; each block takes at least a byte,
    // so the walk ends with the file. A damaged block ends it too: GDAL reads
    // what it can.
    bool first = true;
    for (;;) {
        const int kind = std::fgetc(file.get());
        if (kind == 0x2C) {
            std::uint8_t d[9];
            if (std::fread(d, 1, sizeof d, file.get()) != sizeof d) {
                return !first;
            }
            const int w = static_cast<int>(LittleEndian(d + 4, 2));
            const int h = static_cast<int>(LittleEndian(d + 6, 2));
            if (first) {
                screen->left = static_cast<int>(LittleEndian(d, 2));
                screen->top = static_cast<int>(LittleEndian(d + 2, 2));
                screen->frameWidth = w;
                screen->frameHeight = h;
                first = false;
            }
            screen->framePixels += static_cast<double>(w) * h;
            // Past the local table and the LZW minimum code size to the data.
            if (!SkipTable(file.get(), d[8]) || std::fgetc(file.get()) == EOF ||
                !SkipSubBlocks(file.get())) {
                return true;
            }
        } else if (kind == 0x21) {
            if (std::fgetc(file.get()) == EOF || !SkipSubBlocks(file.get())) {
                return !first;
            }
        } else {
            return !first;  // the trailer, the end of the file or damage
        }
    }
}

}  // namespace qvrs
