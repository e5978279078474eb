// The part of device space a drawing is expected in: the box (or the image
// at native size) above and right of the origin, with room for the row that
// a fractional height puts below it.
#ifndef READIMAGE_TOOLS_DEVICES_AREA_H
#define READIMAGE_TOOLS_DEVICES_AREA_H

#include <cmath>
#include <cstddef>

namespace devices {

// Which form of each colour record a device keeps.
enum class ColourForm { Light, Inks };

// What an output file says beyond its pixels. Of its colours: that they are
// sRGB (converted by the source's profile), or the source's own profile,
// where they are its stored colours; neither where the source had none.
// And an Exif block (a TIFF structure) to carry, where the output's kind
// holds one (JPEG, PNG, WebP).
struct OutputMetadata {
    bool srgb = false;
    const unsigned char* profile = nullptr;
    std::size_t profileBytes = 0;
    const unsigned char* exif = nullptr;
    std::size_t exifBytes = 0;
};

struct Area {
    double left = 0;
    double top = 0;  // y of the topmost unit cell's upper edge
    int width = 0;   // cells
    int height = 0;  // cells

    static Area Above(double originX, double originY, double width, double height) {
        Area a;
        a.left = originX;
        a.top = originY + height;
        a.width = static_cast<int>(std::ceil(width));
        // A fractional output height can put the last row one cell lower.
        a.height = static_cast<int>(std::ceil(height)) + 1;
        return a;
    }
    // From (left, bottom) to (right, top), and the row of room below when
    // asked.
    static Area Covering(double left, double bottom, double right, double top, bool roomBelow) {
        Area a;
        a.left = left;
        a.top = top;
        a.width = static_cast<int>(std::ceil(right - left));
        a.height = static_cast<int>(std::ceil(top - bottom)) + (roomBelow ? 1 : 0);
        return a;
    }
};

// The cells a drawing actually covered, as [x0, x1) x [y0, y1) cell indices.
struct CellBounds {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    void Add(int x, int y) {
        if (empty()) {
            *this = CellBounds{x, y, x + 1, y + 1};
            return;
        }
        x0 = x < x0 ? x : x0;
        y0 = y < y0 ? y : y0;
        x1 = x + 1 > x1 ? x + 1 : x1;
        y1 = y + 1 > y1 ? y + 1 : y1;
    }
};

// Cell of the unit segment starting at (x, y): the cell just below it.
inline bool CellOf(const Area& area, double x, double y, int* column, int* row) {
    const double c = std::floor(x - area.left + 0.5);
    const double r = std::floor(area.top - y + 0.5);
    if (!(c >= 0 && c < area.width && r >= 0 && r < area.height)) {
        return false;
    }
    *column = static_cast<int>(c);
    *row = static_cast<int>(r);
    return true;
}

}  // namespace devices

#endif
