#include "Tiff.h"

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
