// The host's drawing device as the display module sees it.
#ifndef READIMAGE_DEVICEDRIVER_H
#define READIMAGE_DEVICEDRIVER_H

#include <cstddef>
#include <cstdint>

// One colour in both forms: inks for devices that print, light for screens.
// Every byte runs 0..255: 0 is no ink, or no light.
//
// The image supplies one form and the other is derived by fixed arithmetic
// (IEEE double, truncation), so the two can disagree with what the eye
// expects. From light (palette and RGB images): black from the smaller of
// 255 - red and 255 - green (blue takes no part, so pure blue light gives
// the inks of black: black 254, no cyan, magenta or yellow), each ink the
// rest of its own light; no derived ink reaches 255. From inks (CMYK
// images): each light is 255 minus its ink and black, and 0 when they add
// up to 255 or more.
struct DeviceColor {
    std::uint8_t black;
    std::uint8_t cyan;
    std::uint8_t magenta;
    std::uint8_t yellow;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// Devices read the record as seven bytes in this order.
static_assert(sizeof(DeviceColor) == 7, "DeviceColor is seven bytes");
static_assert(offsetof(DeviceColor, black) == 0 && offsetof(DeviceColor, cyan) == 1 &&
                  offsetof(DeviceColor, magenta) == 2 && offsetof(DeviceColor, yellow) == 3 &&
                  offsetof(DeviceColor, red) == 4 && offsetof(DeviceColor, green) == 5 &&
                  offsetof(DeviceColor, blue) == 6,
              "DeviceColor fields are in ink-then-light order");

// The host owns the device; the module only calls these two operations on the
// pointer it is given, and keeps no pointer after the call. Their order in the
// table of virtual operations is part of the interface. Their results are not
// examined (see CImageFile::DispImg for exceptions and calls back).
class DeviceDriver {
  public:
    // Makes `color` the current colour. The record belongs to the caller and
    // is overwritten after the call: copy what is needed.
    virtual int SetColor(const DeviceColor* color) = 0;
    // Draws a segment from (x1, y1) to (x2, y2) in device units, y upward.
    virtual int DrawLine(double x1, double y1, double x2, double y2) = 0;
    virtual ~DeviceDriver() = default;
};

#endif
