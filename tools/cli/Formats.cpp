// readimage formats: what is opened, by the names users know.
#include <cstdio>

#include "Commands.h"
#include "Messages.h"
#include "readimage/ImageFile.h"

namespace cli {

int Formats() {
    for (int i = 0; const QVRSFormatInfo* format = CImageFile::FormatInfo(i); ++i) {
        if (*format->gdalDriver != '\0') {
            std::printf("%-28s (GDAL: %s)\n", format->name, format->gdalDriver);
        } else {
            std::printf("%-28s (read by ReadImage)\n", format->name);
        }
    }
    return kOk;
}

}  // namespace cli
