// A raster canvas: each unit segment paints one pixel. It keeps the light
// form, written as PNG with libpng or as RGB TIFF through GDAL, or the ink
// form, written as CMYK TIFF. Segments outside the canvas are clipped.
#ifndef READIMAGE_TOOLS_DEVICES_CANVASDEVICE_H
#define READIMAGE_TOOLS_DEVICES_CANVASDEVICE_H

#include <cstdint>
#include <string>
#include <vector>

#include "Area.h"
#include "readimage/DeviceDriver.h"

namespace devices {

class CanvasDevice : public DeviceDriver {
  public:
    CanvasDevice(const Area& area, ColourForm form);

    int SetColor(const DeviceColor* color) override;
    int DrawLine(double x1, double y1, double x2, double y2) override;

    // Writes the drawn cells (with `whole`, the whole canvas): PNG or RGB
    // TIFF for light (`tiff` chooses), CMYK TIFF for inks. False with a
    // message in `error` on failure.
    bool Write(const std::string& path, std::string* error, bool tiff = false,
               bool whole = false) const;

    int channels() const { return form_ == ColourForm::Light ? 3 : 4; }
    const CellBounds& bounds() const { return bounds_; }
    long clipped() const { return clipped_; }
    // Sample of channel `c` at cell (x, y) of the canvas.
    std::uint8_t At(int x, int y, int c) const {
        return pixels_[(static_cast<std::size_t>(y) * area_.width + x) * channels() + c];
    }

  private:
    Area area_;
    ColourForm form_;
    std::uint8_t current_[4] = {};
    std::vector<std::uint8_t> pixels_;  // interleaved, channels() per cell
    CellBounds bounds_;
    long clipped_ = 0;
};

}  // namespace devices

#endif
