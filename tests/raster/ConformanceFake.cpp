// The conformance test's images for the fake: descriptions it serves.
#include "Conformance.h"

#include "FakeRaster.h"

namespace conformance {

// Describes images to the fake under fixed names and returns those names as the paths to open,
// with Sample as the pixel source of both kinds.
std::uint8_t Sample(int band, int x, int y) {
    // The cast keeps the sum modulo 256: band 3 at (10, 6) adds up to 517 and is stored as 5.
    return static_cast<std::uint8_t>(band * 71 + x * 13 + y * 29);
}

std::string MakeRgb(int w, int h) {
    fake::Image image;
    image.width = w;
    image.height = h;
    image.sample = Sample;
    fake::AddFile("rgb", image);
    return "rgb";
}

std::string MakePalette(int w, int h, std::vector<QVRSColorEntry>* entries) {
    fake::Image image;
    image.width = w;
    image.height = h;
    image.rasterCount = 1;
    image.sample = Sample;
    for (short i = 0; i < 5; ++i) {
        // Entry 4 is {200, 251, 28, 255}: its colours all differ, so swapped channels would show.
        image.table.push_back(QVRSColorEntry{static_cast<short>(i * 50),
                                             static_cast<short>(255 - i), static_cast<short>(i * 7),
                                             255});
    }
    *entries = image.table;
    fake::AddFile("palette", image);
    return "palette";
}

std::string Missing() {
    return "missing";
}

}  // namespace conformance
