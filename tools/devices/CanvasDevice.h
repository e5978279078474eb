// A raster canvas: each unit segment paints one pixel. It keeps the light
// form, written as PNG, JPEG, WebP, RGB TIFF or an RGB PDF page, or the ink
// form, written as CMYK TIFF or a CMYK PDF page. Segments outside the
// canvas are clipped.
#ifndef READIMAGE_TOOLS_DEVICES_CANVASDEVICE_H
#define READIMAGE_TOOLS_DEVICES_CANVASDEVICE_H

#include <cstdint>
#include <string>
#include <vector>

#include "Area.h"
#include "readimage/DeviceDriver.h"

namespace devices {

enum class FileKind { Png, Tiff, Jpeg, Webp, Pdf };

struct WriteSettings {
    FileKind kind = FileKind::Png;
    // The whole canvas rather than the drawn cells (raster files; a PDF
    // page is always the whole canvas, its image the drawn cells).
    bool whole = false;
    // 1 to 100 for JPEG, lossy WebP and a DCT image in a PDF; 0 for
    // lossless WebP and a Flate image.
    int quality = 0;
    // A PNG deflated for size rather than speed.
    bool smallPng = false;
    // What the file says of its colours (a PDF says nothing).
    OutputMetadata metadata = OutputMetadata();
};

class CanvasDevice : public DeviceDriver {
  public:
    CanvasDevice(const Area& area, ColourForm form);

    int SetColor(const DeviceColor* color) override;
    int DrawLine(double x1, double y1, double x2, double y2) override;

    // Writes the drawn cells as `settings` say: PNG, JPEG and WebP hold
    // light only. False with a message in `error` on failure.
    bool Write(const std::string& path, const WriteSettings& settings, std::string* error) const;

    int channels() const { return form_ == ColourForm::Light ? 3 : 4; }
    const CellBounds& bounds() const { return bounds_; }
    long clipped() const { return clipped_; }
    // Sample of channel `c` at cell (x, y) of the canvas.
    std::uint8_t At(int x, int y, int c) const {
        return pixels_[(static_cast<std::size_t>(y) * area_.width + x) * channels() + c];
    }

  private:
    bool WriteTiff(const std::string& path, const std::uint8_t* first, int width, int height,
                   const OutputMetadata& metadata, std::string* error) const;

    Area area_;
    ColourForm form_;
    std::uint8_t current_[4] = {};
    std::vector<std::uint8_t> pixels_;  // interleaved, channels() per cell
    CellBounds bounds_;
    long clipped_ = 0;
};

}  // namespace devices

#endif
