// readimage formats: what is opened, by the names users know.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "Messages.h"
#include "readimage/ImageFile.h"

namespace cli {

int Formats() {
    // GDAL's short names as the library gives them, and what users call them.
    const struct {
        const char* gdal;
        const char* known;
    } kNames[] = {{"GTiff", "TIFF"}, {"PNG", "PNG"},   {"JPEG", "JPEG"},
                  {"GIF", "GIF"},    {"BMP", "BMP"},   {"PNM", "PNM (PBM, PGM, PPM, PAM)"},
                  {"XPM", "XPM"},    {"WEBP", "WebP"}, {"JP2OpenJPEG", "JPEG 2000"}};
    std::string formats = std::string(CImageFile::Formats()) + " ";
    for (std::size_t at = 0, end; (end = formats.find(' ', at)) != std::string::npos;
         at = end + 1) {
        const std::string gdal = formats.substr(at, end - at);
        if (gdal.empty()) {
            continue;
        }
        const char* known = gdal.c_str();
        for (const auto& name : kNames) {
            known = gdal == name.gdal ? name.known : known;
        }
        std::printf("%-28s (GDAL: %s)\n", known, gdal.c_str());
    }
    return kOk;
}

}  // namespace cli
