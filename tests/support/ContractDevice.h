// A DeviceDriver that checks what the module promises of its calls: for
// each output pixel one SetColor and then one DrawLine, each segment level
// and one unit long as computed in double (x2 = x1 + 1; a NaN origin passes
// through as it is) and, when bounds are given, inside them. Tests, fuzzers
// and the recording device build on it.
#ifndef READIMAGE_TESTS_SUPPORT_CONTRACTDEVICE_H
#define READIMAGE_TESTS_SUPPORT_CONTRACTDEVICE_H

#include <cmath>
#include <limits>

#include "readimage/DeviceDriver.h"

class ContractDevice : public DeviceDriver {
  public:
    ContractDevice() = default;
    // Segments must lie within left <= x1, x2 <= right, bottom < y <= top.
    ContractDevice(double left, double right, double bottom, double top)
        : left_(left), right_(right), bottom_(bottom), top_(top) {}

    int SetColor(const DeviceColor* color) override {
        faults += pending_ ? 1 : 0;
        pending_ = true;
        current_ = *color;
        ++colors;
        return 1;
    }
    int DrawLine(double x1, double y1, double x2, double y2) override {
        faults += pending_ ? 0 : 1;
        pending_ = false;
        const bool level = y1 == y2 || (std::isnan(y1) && std::isnan(y2));
        const bool unit = x2 == x1 + 1 || (std::isnan(x1) && std::isnan(x2));
        const bool inside = x1 >= left_ && x2 <= right_ && y1 > bottom_ && y1 <= top_;
        faults += level && unit ? 0 : 1;
        faults += inside || !bounded() ? 0 : 1;
        ++segments;
        Drawn(current_, x1, y1, x2, y2);
        return 1;
    }

    // Calls that broke the rhythm, segments that were not level unit
    // segments, and segments outside the bounds.
    long faults = 0;
    long colors = 0;
    long segments = 0;

  protected:
    // Each segment with the colour set for it.
    virtual void Drawn(const DeviceColor&, double, double, double, double) {}

  private:
    bool bounded() const {
        return left_ > -kInf || right_ < kInf || bottom_ > -kInf || top_ < kInf;
    }

    static constexpr double kInf = std::numeric_limits<double>::infinity();
    double left_ = -kInf, right_ = kInf, bottom_ = -kInf, top_ = kInf;
    bool pending_ = false;
    DeviceColor current_{};
};

#endif
