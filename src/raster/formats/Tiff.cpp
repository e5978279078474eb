#include "Tiff.h"

#include "Bytes.h"
#include "GdalOpen.h"

namespace qvrs {

int TiffOrientation(const std::uint8_t* t, std::size_t size) {
    if (size < 8 || !((t[0] == 'I' && t[1] == 'I') || (t[0] == 'M' && t[1] == 'M'))) {
        return 0;
    }
    const bool little = t[0] == 'I';
    const auto u = [&](std::size_t at, int n) { return little ? Le(t + at, n) : Be(t + at, n); };
    const std::size_t ifd = u(4, 4);
    if (ifd + 2 > size) {
        return 0;
    }
    const std::uint32_t entries = u(ifd, 2);
    for (std::uint32_t e = 0; e < entries && ifd + 2 + (e + 1) * 12 <= size; ++e) {
        const std::size_t at = ifd + 2 + e * 12;
        if (u(at, 2) == 274) {
            const std::uint32_t v = u(at + 8, 2);  // a SHORT, left-justified
            return v >= 2 && v <= 8 ? static_cast<int>(v) : 0;
        }
    }
    return 0;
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
