#include "Tiff.h"

#include <vector>

#include "Bytes.h"
#include "GdalOpen.h"

namespace qvrs {

namespace {

// A SHORT tag of a classic TIFF's first directory, from its first `size`
// bytes; -1 when it is not there.
int FirstDirectoryShort(const std::uint8_t* t, std::size_t size, std::uint32_t tag) {
    if (size < 8 || !((t[0] == 'I' && t[1] == 'I') || (t[0] == 'M' && t[1] == 'M'))) {
        return -1;
    }
    const bool little = t[0] == 'I';
    const auto u = [&](std::size_t at, int n) { return little ? Le(t + at, n) : Be(t + at, n); };
    const std::size_t ifd = u(4, 4);
    if (ifd + 2 > size) {
        return -1;
    }
    const std::uint32_t entries = u(ifd, 2);
    for (std::uint32_t e = 0; e < entries && ifd + 2 + (e + 1) * 12 <= size; ++e) {
        const std::size_t at = ifd + 2 + e * 12;
        if (u(at, 2) == tag) {
            return static_cast<int>(u(at + 8, 2));  // left-justified in its field
        }
    }
    return -1;
}

}  // namespace

int TiffOrientation(const std::uint8_t* t, std::size_t size) {
    const int v = FirstDirectoryShort(t, size, 274);
    return v >= 2 && v <= 8 ? v : 0;
}

int TiffPageOrientation(const Input& input, int page) {
    std::uint8_t head[8];
    if (!input.ReadExactly(0, head, sizeof head) ||
        !((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) {
        return 0;
    }
    const bool little = head[0] == 'I';
    const auto u = [little](const std::uint8_t* at, int n) {
        return little ? Le(at, n) : Be(at, n);
    };
    std::int64_t ifd = u(head + 4, 4);
    std::vector<std::uint8_t> entries;
    for (int p = 1; p <= page; ++p) {
        std::uint8_t count[2];
        if (ifd < 8 || !input.ReadExactly(ifd, count, sizeof count)) {
            return 0;
        }
        entries.resize(static_cast<std::size_t>(u(count, 2)) * 12 + 4);
        if (!input.ReadExactly(ifd + 2, entries.data(), entries.size())) {
            return 0;
        }
        // The next directory's offset follows the entries.
        ifd = u(entries.data() + entries.size() - 4, 4);
    }
    for (std::size_t at = 0; at + 4 < entries.size(); at += 12) {
        if (u(entries.data() + at, 2) == 274) {
            const int v = static_cast<int>(u(entries.data() + at + 8, 2));
            return v >= 2 && v <= 8 ? v : 0;
        }
    }
    return 0;
}

const char* TiffUnsupportedColour(const std::uint8_t* t, std::size_t size) {
    switch (FirstDirectoryShort(t, size, 262)) {
        case 8:
        case 9:
        case 10:
            return "CIELab colour, which is not converted";
        default:
            return nullptr;
    }
}

GDALDatasetH OpenTiff(const char* name) {
    return OpenWith(name, "GTiff");
}

GDALDatasetH ReopenTiffForInks(GDALDatasetH opened, std::string* name) {
    if (!MetadataIs(opened, "SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE", "CMYK")) {
        return opened;
    }
    GDALClose(opened);
    *name = "GTIFF_RAW:" + *name;
    return OpenTiff(name->c_str());
}

}  // namespace qvrs
