// The conformance test's images for the real library: files GDAL writes.
#include "Conformance.h"

#include "Fixtures.h"

namespace conformance {
namespace {

// Writes GeoTIFF images with the fixtures into one temporary folder and returns their paths for
// the library to open. The folder object is made on the first call of Dir and lives until static
// objects are destroyed, so it outlasts the maker that returned a path.
fixtures::TempDir& Dir() {
    static fixtures::TempDir dir;
    return dir;
}

}  // namespace

std::uint8_t Sample(int band, int x, int y) {
    return fixtures::Pattern(band, x, y);
}

std::string MakeRgb(int w, int h) {
    const std::string path = Dir().File("rgb.tif");
    fixtures::Write(path, fixtures::Describe("GTiff", 3, w, h));
    return path;
}

std::string MakePalette(int w, int h, std::vector<QVRSColorEntry>* entries) {
    const fixtures::ImageDesc desc = fixtures::Describe("GTiff", 1, w, h);
    for (const fixtures::RGB& c : desc.palette) {
        // Entries are appended, so the caller's vector has to start empty for its indices to match
        // the table's.
        entries->push_back(QVRSColorEntry{c.r, c.g, c.b, 255});
    }
    const std::string path = Dir().File("palette.tif");
    fixtures::Write(path, desc);
    return path;
}

std::string Missing() {
    return Dir().File("missing.tif");
}

}  // namespace conformance
