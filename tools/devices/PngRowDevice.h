// A canvas that keeps one row: each unit segment paints one pixel, and the
// row goes to a PNG (light form) as soon as the drawing moves below it. The
// display draws top to bottom, so a native-size drawing of any height needs
// one row of memory here, where a whole canvas would hold the image.
#ifndef READIMAGE_TOOLS_DEVICES_PNGROWDEVICE_H
#define READIMAGE_TOOLS_DEVICES_PNGROWDEVICE_H

#include <cstdint>
#include <string>
#include <vector>

#include "Area.h"
#include "PngWriter.h"
#include "readimage/DeviceDriver.h"

namespace devices {

class PngRowDevice : public DeviceDriver {
  public:
    // The PNG holds every cell of `area`; cells never drawn are paper.
    // `small`: deflated for size rather than speed.
    PngRowDevice(const Area& area, const std::string& path, bool small = false,
                 const OutputMetadata& metadata = OutputMetadata());

    int SetColor(const DeviceColor* color) override;
    int DrawLine(double x1, double y1, double x2, double y2) override;

    // Writes the rest of the rows and closes the file. False with a message
    // in `error` if anything failed, or a segment came for a row already
    // written.
    bool Finish(std::string* error);

    long clipped() const { return clipped_; }

  private:
    bool Advance(int row);  // writes rows until `row` is the current one

    Area area_;
    std::uint8_t current_[3] = {};
    std::vector<std::uint8_t> row_;  // RGB, the row being drawn
    int rowIndex_ = 0;
    bool outOfOrder_ = false;
    long clipped_ = 0;
    PngStream png_;
};

}  // namespace devices

#endif
