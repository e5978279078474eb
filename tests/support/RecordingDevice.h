// A DeviceDriver that keeps every call, for asserting on exact sequences.
#ifndef READIMAGE_TESTS_SUPPORT_RECORDINGDEVICE_H
#define READIMAGE_TESTS_SUPPORT_RECORDINGDEVICE_H

#include <vector>

#include "ContractDevice.h"
#include "SameColour.h"

struct Segment {
    double x1, y1, x2, y2;
};

// One output pixel: the colour set just before its segment.
struct DrawnPixel {
    DeviceColor color;
    Segment segment;
};

class RecordingDevice : public ContractDevice {
  public:
    std::vector<DrawnPixel> pixels;

  protected:
    void Drawn(const DeviceColor& colour, double x1, double y1, double x2, double y2) override {
        pixels.push_back(DrawnPixel{colour, Segment{x1, y1, x2, y2}});
    }
};

#endif
