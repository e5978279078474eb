/*
 * Folds the raw bytes of each colour record and each segment's four coordinates into one running
 * checksum, beside the counts and the extreme coordinates, and prints the totals as text on
 * request. The checksum carries on from call to call, so it depends on the order of the calls as
 * well as their content.
 */
#include "CountingDevice.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace devices {

void CountingDevice::Mix(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        checksum = (checksum ^ p[i]) * 1099511628211ull;
    }
}

int CountingDevice::SetColor(const DeviceColor* color) {
    ++colors;
    // The record is hashed as it lies in memory, so its layout and byte order affect the checksum.
    Mix(color, sizeof *color);
    return 1;
}

int CountingDevice::DrawLine(double x1, double y1, double x2, double y2) {
    ++segments;
    const double coordinates[4] = {x1, y1, x2, y2};
    Mix(coordinates, sizeof coordinates);
    minX = std::min({minX, x1, x2});
    maxX = std::max({maxX, x1, x2});
    minY = std::min({minY, y1, y2});
    maxY = std::max({maxY, y1, y2});
    return 1;
}

std::string CountingDevice::Report() const {
    char text[256];
    // Before the first segment the bounds are still the infinities they started as, so there is no
    // box to print.
    if (segments == 0) {
        std::snprintf(text, sizeof text,
                      "colors %" PRIu64 "\nsegments 0\nbounds none\nchecksum %016" PRIx64 "\n",
                      colors, checksum);
    } else {
        // Seventeen significant digits are enough to read back exactly the same double.
        std::snprintf(text, sizeof text,
                      "colors %" PRIu64 "\nsegments %" PRIu64
                      "\nbounds %.17g %.17g %.17g %.17g\nchecksum %016" PRIx64 "\n",
                      colors, segments, minX, minY, maxX, maxY, checksum);
    }
    return text;
}

}  // namespace devices
