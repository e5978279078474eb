// Passes every call on to another device and, once a drawing has taken more
// than a second, shows how far it has got on a terminal.
#ifndef READIMAGE_TOOLS_DEVICES_PROGRESSDEVICE_H
#define READIMAGE_TOOLS_DEVICES_PROGRESSDEVICE_H

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "readimage/DeviceDriver.h"

namespace devices {

// Forwards colours and line segments to the wrapped device and returns its results unchanged,
// counting segments on the way. From time to time DrawLine calls Show, which sets the count
// against the expected total and rewrites one terminal line; the destructor ends that line only if
// Show has printed it. The wrapped device and the stream are borrowed pointers, not freed here, so
// both must stay valid while this object is in use.
class ProgressDevice : public DeviceDriver {
  public:
    ProgressDevice(DeviceDriver* inner, std::uint64_t expectedSegments, std::FILE* out)
        : inner_(inner), expected_(expectedSegments ? expectedSegments : 1), out_(out) {}
    ~ProgressDevice() override {
        if (shown_) {
            std::fputs("\rreadimage: drawing 100%\n", out_);
        }
    }
    ProgressDevice(const ProgressDevice&) = delete;
    ProgressDevice& operator=(const ProgressDevice&) = delete;

    int SetColor(const DeviceColor* color) override { return inner_->SetColor(color); }
    int DrawLine(double x1, double y1, double x2, double y2) override {
        // True once in 65536 segments, so that the clock is not read for every line.
        if ((++segments_ & 0xFFFF) == 0) {
            Show();
        }
        return inner_->DrawLine(x1, y1, x2, y2);
    }

  private:
    void Show() {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        if (elapsed < std::chrono::seconds(1)) {
            return;
        }
        const double percent = 100.0 * static_cast<double>(segments_) / expected_;
        std::fprintf(out_, "\rreadimage: drawing %3.0f%%", percent > 100 ? 100.0 : percent);
        std::fflush(out_);
        shown_ = true;
    }

    DeviceDriver* inner_;
    std::uint64_t expected_;
    std::FILE* out_;
    std::uint64_t segments_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace devices

#endif
