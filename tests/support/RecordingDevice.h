// A DeviceDriver that keeps every call, for asserting on exact sequences.
#ifndef READIMAGE_TESTS_SUPPORT_RECORDINGDEVICE_H
#define READIMAGE_TESTS_SUPPORT_RECORDINGDEVICE_H

#include <vector>

#include "SameColor.h"
#include "readimage/DeviceDriver.h"

struct Segment {
    double x1, y1, x2, y2;
};

// One output pixel: the colour set just before its segment.
struct DrawnPixel {
    DeviceColor color;
    Segment segment;
};

class RecordingDevice : public DeviceDriver {
  public:
    int SetColor(const DeviceColor* color) override {
        if (pendingColor_) {
            ++outOfOrder;
        }
        current_ = *color;
        pendingColor_ = true;
        return 1;
    }
    int DrawLine(double x1, double y1, double x2, double y2) override {
        if (!pendingColor_) {
            ++outOfOrder;
        }
        pendingColor_ = false;
        pixels.push_back(DrawnPixel{current_, Segment{x1, y1, x2, y2}});
        return 1;
    }

    std::vector<DrawnPixel> pixels;
    // Calls that broke the one-SetColor-then-one-DrawLine rhythm.
    int outOfOrder = 0;

  private:
    DeviceColor current_{};
    bool pendingColor_ = false;
};

#endif
