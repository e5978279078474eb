// A PDF page of vector strokes, in device CMYK from the ink form or in
// device RGB from the light form. Runs of equal colour along a row become
// one stroke. One device unit is one point.
#ifndef READIMAGE_TOOLS_DEVICES_PDFDEVICE_H
#define READIMAGE_TOOLS_DEVICES_PDFDEVICE_H

#include <string>

#include "Area.h"
#include "readimage/DeviceDriver.h"

namespace devices {

class PdfDevice : public DeviceDriver {
  public:
    // The page is `area`, whole, or with `cut` the drawn cells alone.
    PdfDevice(const Area& area, ColourForm form, bool cut = true);
    ~PdfDevice() override;
    PdfDevice(const PdfDevice&) = delete;
    PdfDevice& operator=(const PdfDevice&) = delete;

    int SetColor(const DeviceColor* color) override;
    int DrawLine(double x1, double y1, double x2, double y2) override;

    // Saves the page.
    bool Write(const std::string& path, std::string* error);

    long strokes() const { return strokes_; }

  private:
    struct Run {
        DeviceColor color;
        double x1, x2, y;
    };
    void Flush();

    Area area_;
    ColourForm form_;
    bool cut_;
    void* doc_ = nullptr;   // HPDF_Doc
    void* page_ = nullptr;  // HPDF_Page
    bool failed_ = false;
    DeviceColor current_{};
    Run run_{};
    bool hasRun_ = false;
    bool hasStroke_ = false;
    DeviceColor strokeColour_{};
    CellBounds bounds_;
    long strokes_ = 0;
};

}  // namespace devices

#endif
