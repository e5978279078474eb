// Counts what a drawing sends: colours, segments, their bounds, and a
// checksum over every record and coordinate in order, for scripts and tests.
#ifndef READIMAGE_TOOLS_DEVICES_COUNTINGDEVICE_H
#define READIMAGE_TOOLS_DEVICES_COUNTINGDEVICE_H

#include <cstdint>
#include <limits>
#include <string>

#include "readimage/DeviceDriver.h"

namespace devices {

class CountingDevice : public DeviceDriver {
  public:
    int SetColor(const DeviceColor* color) override;
    int DrawLine(double x1, double y1, double x2, double y2) override;

    // "colors N\nsegments N\nbounds X0 Y0 X1 Y1\nchecksum HEX\n"
    std::string Report() const;

    std::uint64_t colors = 0;
    std::uint64_t segments = 0;
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    std::uint64_t checksum = 14695981039346656037ull;  // FNV-1a, 64 bits

  private:
    void Mix(const void* bytes, std::size_t size);
};

}  // namespace devices

#endif
