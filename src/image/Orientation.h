// The eight orientations of TIFF's tag 274 and Exif, as where each pixel of
// the picture as shown lies in the picture as stored.
#ifndef READIMAGE_SRC_IMAGE_ORIENTATION_H
#define READIMAGE_SRC_IMAGE_ORIENTATION_H

#include <cstdint>

namespace readimage {

struct Pixel {
    std::int32_t x, y;
};

// Whether `tag` turns the picture a quarter (shown width is stored height).
inline bool Turns(int tag) {
    return tag >= 5 && tag <= 8;
}

// The stored pixel shown at (x, y), for a picture stored `width` x
// `height`; tag 1 (or any other value) is the picture as stored.
inline Pixel StoredOf(int tag, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height) {
    switch (tag) {
        case 2:  // mirrored left to right
            return {width - 1 - x, y};
        case 3:  // turned half round
            return {width - 1 - x, height - 1 - y};
        case 4:  // mirrored top to bottom
            return {x, height - 1 - y};
        case 5:  // mirrored about the top-left diagonal
            return {y, x};
        case 6:  // to be turned a quarter clockwise
            return {y, height - 1 - x};
        case 7:  // mirrored about the other diagonal
            return {width - 1 - y, height - 1 - x};
        case 8:  // to be turned a quarter anticlockwise
            return {width - 1 - y, x};
        default:
            return {x, y};
    }
}

}  // namespace readimage

#endif
