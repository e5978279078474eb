#include "GifScreen.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace qvrs {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

int Le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}

}  // namespace

bool ReadGifScreen(const char* path, GifScreen* screen) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    unsigned char head[13];
    if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head ||
        (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)) {
        return false;
    }
    screen->width = Le16(head + 6);
    screen->height = Le16(head + 8);
    const bool global = (head[10] & 0x80) != 0;
    screen->background = global ? head[11] : 0;
    if (global && std::fseek(file.get(), 3L * (2L << (head[10] & 7)), SEEK_CUR) != 0) {
        return false;
    }
    // Extensions may come first; each is a label and sub-blocks.
    for (int blocks = 0; blocks < 4096; ++blocks) {
        const int kind = std::fgetc(file.get());
        if (kind == 0x2C) {
            unsigned char d[8];
            if (std::fread(d, 1, sizeof d, file.get()) != sizeof d) {
                return false;
            }
            screen->left = Le16(d);
            screen->top = Le16(d + 2);
            screen->frameWidth = Le16(d + 4);
            screen->frameHeight = Le16(d + 6);
            return true;
        }
        if (kind != 0x21 || std::fgetc(file.get()) == EOF) {
            return false;
        }
        int size = 0;
        while ((size = std::fgetc(file.get())) > 0) {
            if (std::fseek(file.get(), size, SEEK_CUR) != 0) {
                return false;
            }
        }
        if (size == EOF) {
            return false;
        }
    }
    return false;
}

}  // namespace qvrs
