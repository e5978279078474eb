#include "RleBmp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

namespace qvrs {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::uint32_t Le(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

struct Header {
    std::uint32_t offBits = 0, infoSize = 0, colours = 0, compression = 0, bits = 0;
    std::int32_t width = 0, height = 0;
};

bool ReadHeader(const std::vector<std::uint8_t>& file, Header* h) {
    if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') {
        return false;
    }
    h->offBits = Le(&file[10], 4);
    h->infoSize = Le(&file[14], 4);
    h->width = static_cast<std::int32_t>(Le(&file[18], 4));
    h->height = static_cast<std::int32_t>(Le(&file[22], 4));
    h->bits = Le(&file[28], 2);
    h->compression = Le(&file[30], 4);
    h->colours = Le(&file[46], 4);
    return h->infoSize >= 40 &&
           ((h->compression == 1 && h->bits == 8) || (h->compression == 2 && h->bits == 4));
}

// The pixels of the run-length stream, by the format's rules: rows from the
// bottom up, a run of one index (RLE8) or of two alternating (RLE4, high
// nibble first), absolute runs padded to a whole number of 16-bit words,
// end of line, end of bitmap and delta. Pixels past the row's end are
// dropped.
void DecodeRuns(const std::uint8_t* in, std::size_t size, bool four, DecodedImage* image) {
    const std::int64_t w = image->width;
    const std::int64_t h = image->height;
    std::int64_t x = 0;
    std::int64_t y = 0;  // from the bottom
    const auto put = [&](unsigned index) {
        if (x < w && y < h) {
            image->indices[static_cast<std::size_t>((h - 1 - y) * w + x)] =
                static_cast<std::uint8_t>(index);
        }
        ++x;
    };
    std::size_t i = 0;
    while (i + 1 < size && y < h) {
        const unsigned count = in[i];
        const unsigned value = in[i + 1];
        i += 2;
        if (count > 0) {
            for (unsigned k = 0; k < count && x < w; ++k) {
                put(four ? ((k & 1) == 0 ? value >> 4 : value & 15) : value);
            }
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (i + 1 >= size) {
                return;
            }
            x += in[i];
            y += in[i + 1];
            i += 2;
        } else {
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            for (unsigned k = 0; k < value && i + (four ? k / 2 : k) < size; ++k) {
                const unsigned byte = in[i + (four ? k / 2 : k)];
                put(four ? ((k & 1) == 0 ? byte >> 4 : byte & 15) : byte);
            }
            i += (bytes + 1) & ~static_cast<std::size_t>(1);
        }
    }
}

// Reads at most `limit` bytes of the file.
bool ReadFile(const char* path, std::size_t limit, std::vector<std::uint8_t>* bytes) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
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

}  // namespace

bool IsRleBmp(const char* path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    std::vector<std::uint8_t> head(54);
    if (!file || std::fread(head.data(), 1, head.size(), file.get()) != head.size()) {
        return false;
    }
    Header h;
    return ReadHeader(head, &h);
}

bool DecodeRleBmp(const char* path, DecodedImage* image) {
    std::vector<std::uint8_t> file;
    Header h;
    if (!ReadFile(path, 54, &file) || !ReadHeader(file, &h) || h.width <= 0 || h.height <= 0) {
        return false;
    }
    // No stream needs more than two bytes a pixel and an end of line a row;
    // whatever follows cannot change a pixel and is not read.
    const std::size_t pixels = static_cast<std::size_t>(h.width) * h.height;
    const std::size_t useful = std::size_t{h.offBits} + 2 * pixels + 2 * std::size_t(h.height) + 2;
    file.clear();
    if (!ReadFile(path, useful, &file) || h.offBits > file.size()) {
        return false;
    }
    const std::uint32_t entries =
        h.colours != 0 && h.colours <= (1u << h.bits) ? h.colours : 1u << h.bits;
    const std::size_t paletteAt = 14 + static_cast<std::size_t>(h.infoSize);
    if (paletteAt + std::size_t{entries} * 4 > h.offBits) {
        return false;
    }
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::uint8_t* p = &file[paletteAt + e * 4];
        image->palette.push_back(QVRSColorEntry{p[2], p[1], p[0], 255});
    }
    image->width = h.width;
    image->height = h.height;
    image->indices.assign(static_cast<std::size_t>(h.width) * h.height, 0);
    DecodeRuns(file.data() + h.offBits, file.size() - h.offBits, h.compression == 2, image);
    return true;
}

}  // namespace qvrs
