// readimage formats: what is opened, by the names users know.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "Json.h"
#include "Messages.h"
#include "readimage/ImageFile.h"

namespace cli {

// Indices run from 0 until FormatInfo answers null, so the end of the library's list needs no
// count here. An empty gdalDriver marks a format read without GDAL.
int Formats(bool json) {
    for (int i = 0; const QVRSFormatInfo* format = CImageFile::FormatInfo(i); ++i) {
        if (json) {
            // The null goes in without JsonString, which would quote it into a string.
            const std::string driver =
                *format->gdalDriver != '\0' ? JsonString(format->gdalDriver) : std::string("null");
            std::printf("{\"id\":%s,\"name\":%s,\"extensions\":%s,\"gdalDriver\":%s}\n",
                        JsonString(format->id).c_str(), JsonString(format->name).c_str(),
                        JsonString(format->extensions).c_str(), driver.c_str());
        } else if (*format->gdalDriver != '\0') {
            std::printf("%-28s (GDAL: %s)\n", format->name, format->gdalDriver);
        } else {
            std::printf("%-28s (read by ReadImage)\n", format->name);
        }
    }
    return kOk;
}

}  // namespace cli
