// Reading files by hand: the headers this library checks before GDAL sees a
// file, and the formats it reads itself.
#ifndef QVRS_RASTER_GDAL_FILEREAD_H
#define QVRS_RASTER_GDAL_FILEREAD_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "FileSystem.h"

namespace qvrs {

// The unsigned little-endian value of the n (1 to 4) bytes at p.
inline std::uint32_t LittleEndian(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Up to `limit` bytes from the start of the file; false when it cannot be
// read.
inline bool ReadStart(const char* path, std::size_t limit, std::vector<std::uint8_t>* bytes) {
    File file = OpenToRead(path);
    if (!file) {
        return false;
    }
    std::uint8_t chunk[65536];
    std::size_t n = 0;
    while (bytes->size() < limit &&
           (n = std::fread(chunk, 1, std::min(sizeof chunk, limit - bytes->size()), file.get())) >
               0) {
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    return std::ferror(file.get()) == 0;
}

}  // namespace qvrs

#endif
