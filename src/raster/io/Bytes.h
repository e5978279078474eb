// Reading numbers out of file headers: the one byte reader of the library's
// own parsers.
#ifndef QVRS_RASTER_IO_BYTES_H
#define QVRS_RASTER_IO_BYTES_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "Input.h"

namespace qvrs {

// The unsigned value of the n (1 to 8) bytes at p, little- or big-endian.
inline std::uint64_t Unsigned(const std::uint8_t* p, int n, bool little) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | p[little ? n - 1 - i : i];
    }
    return v;
}

// The unsigned little-endian value of the n (1 to 4) bytes at p.
inline std::uint32_t Le(const std::uint8_t* p, int n) {
    return static_cast<std::uint32_t>(Unsigned(p, n, true));
}

// The unsigned big-endian value of the n (1 to 4) bytes at p.
inline std::uint32_t Be(const std::uint8_t* p, int n) {
    return static_cast<std::uint32_t>(Unsigned(p, n, false));
}

// An input read by absolute offset; a read past the end answers false.
class ByteReader {
  public:
    explicit ByteReader(const Input& input) : input_(input) {}
    std::int64_t size() const { return input_.size(); }

    bool Bytes(std::int64_t at, void* out, std::size_t n) const {
        if (at < 0 || at + static_cast<std::int64_t>(n) > size()) {
            return false;
        }
        if (n > kWindowBytes / 2 || static_cast<std::uint64_t>(at) + n <= input_.head().size()) {
            return input_.ReadExactly(at, out, n);
        }
        // Walks read a few bytes at a time: through a window of the file.
        if (at < windowAt_ || at + static_cast<std::int64_t>(n) > windowAt_ + windowBytes_) {
            window_.resize(kWindowBytes);
            const std::int64_t got = input_.ReadAt(at, window_.data(), kWindowBytes);
            windowAt_ = at;
            windowBytes_ = got > 0 ? got : 0;
            if (static_cast<std::int64_t>(n) > windowBytes_) {
                return false;
            }
        }
        std::memcpy(out, window_.data() + (at - windowAt_), n);
        return true;
    }
    bool U8(std::int64_t at, std::uint32_t* v) const { return Number(at, 1, false, v); }
    bool Le(std::int64_t at, int n, std::uint32_t* v) const { return Number(at, n, false, v); }
    bool Be(std::int64_t at, int n, std::uint32_t* v) const { return Number(at, n, true, v); }
    bool StartsWith(std::int64_t at, const char* magic, std::size_t n) const {
        char b[16] = {};
        return n <= sizeof b && Bytes(at, b, n) && std::memcmp(b, magic, n) == 0;
    }

  private:
    bool Number(std::int64_t at, int n, bool bigEndian, std::uint32_t* v) const {
        std::uint8_t b[4] = {};
        if (n < 1 || n > 4 || !Bytes(at, b, static_cast<std::size_t>(n))) {
            *v = 0;
            return false;
        }
        *v = bigEndian ? qvrs::Be(b, n) : qvrs::Le(b, n);
        return true;
    }

    static constexpr std::size_t kWindowBytes = 64 << 10;

    const Input& input_;
    mutable std::vector<std::uint8_t> window_;
    mutable std::int64_t windowAt_ = 0;
    mutable std::int64_t windowBytes_ = 0;
};

}  // namespace qvrs

#endif
