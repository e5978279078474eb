// The file system as this library uses it. Paths inside the library are
// UTF-8, as GDAL takes them; the host's narrow strings become that once, at
// the interface (on Windows they are in the ANSI code page).
#ifndef QVRS_RASTER_GDAL_FILESYSTEM_H
#define QVRS_RASTER_GDAL_FILESYSTEM_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace qvrs {

// The host's path as UTF-8; false when it is not text in the host's
// encoding.
bool FromHostPath(const char* path, std::string* utf8);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenToRead(const char* path);

// Moves to `at` bytes from the start, beyond 2 GiB too.
bool SeekTo(std::FILE* file, std::int64_t at);

struct PathInfo {
    enum Kind { Missing, Unreachable, Regular, Other } kind = Missing;
    std::int64_t size = 0;
};

// What the path names, asked of the file system without opening it
// (symbolic links followed).
PathInfo Inspect(const char* path);

}  // namespace qvrs

#endif
