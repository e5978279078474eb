// The one look at an input file: a read-only descriptor opened once, by
// name, and every byte of the drawing read through it. GDAL (through the
// virtual file of VirtualInput.h), the library's own readers and its helper
// threads all read this descriptor, never the name again, so a file
// renamed over the path, or swapped for a FIFO, after the open cannot reach
// the drawing. The descriptor is not inherited by a host's children.
#ifndef QVRS_RASTER_IO_INPUT_H
#define QVRS_RASTER_IO_INPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvRsImgIOMinDep.h"

namespace qvrs {

// The host's path as UTF-8, as the library and GDAL take paths; false when
// it is not text in the host's encoding (on Windows the ANSI code page).
bool FromHostPath(const char* path, std::string* utf8);

class Input {
  public:
    // Bytes read at open for identification and headers.
    static constexpr std::size_t kHeadBytes = 65536 + 16;

    // Opens the local regular file `path` (UTF-8, already past the path
    // policy); null with `why` set when it is missing, unreadable or not a
    // regular file. Never blocks: a FIFO or device is refused unopened, or,
    // when swapped in after that check, opened without waiting and refused.
    // `detail` says what the path names when it is not a regular file.
    static std::shared_ptr<Input> Open(const std::string& path, QVRSReason* why,
                                       std::string* detail);

    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The size when opened: what every reader takes the file to be.
    std::int64_t size() const { return size_; }
    // The file's extension as given (".png"), or empty: some GDAL drivers
    // look at it.
    const std::string& extension() const { return extension_; }
    // The first bytes of the file, up to kHeadBytes.
    const std::vector<std::uint8_t>& head() const { return head_; }

    // Up to `n` bytes from offset `at`: how many were read, fewer only at
    // the end of the file; -1 when the read fails. Safe on any thread.
    std::int64_t ReadAt(std::int64_t at, void* out, std::size_t n) const;
    // Exactly `n` bytes from `at`, from the head when it holds them.
    bool ReadExactly(std::int64_t at, void* out, std::size_t n) const;

  private:
    Input() = default;
    // One read of the system's: bytes read, 0 at the end, -1 on failure.
    std::int64_t ReadSome(std::int64_t at, char* to, std::size_t n) const;
    // The size the file is taken to be, its extension, and its head.
    bool Look(std::int64_t size, const std::string& path, QVRSReason* why);

#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    std::int64_t size_ = 0;
    std::string extension_;
    std::vector<std::uint8_t> head_;
};

}  // namespace qvrs

#endif
