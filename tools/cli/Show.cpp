// readimage show: draws a file onto one of the devices and writes the result.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "CanvasDevice.h"
#include "Commands.h"
#include "CountingDevice.h"
#include "Messages.h"
#include "Options.h"
#include "PdfDevice.h"
#include "PendingOutput.h"
#include "PngRowDevice.h"
#include "ProgressDevice.h"
#include "Refusal.h"
#include "readimage/ImageFile.h"

namespace cli {

int Show(const std::vector<std::string>& args) {
    ShowOptions o;
    if (const auto error = ParseShow(args, &o)) {
        return Usage(*error);
    }
    CImageFile image;
    if (const auto refusal = Check(image, o.file)) {
        return Fail(kRefused, *refusal);
    }
    const double width = o.box ? o.boxWidth : image.GetColCount();
    const double height = o.box ? o.boxHeight : image.GetRowCount();
    const short native = o.native ? 1 : 0;
    // For the progress display only: about how many segments will come.
    const double aspect = static_cast<double>(image.GetColCount()) / image.GetRowCount();
    const double expected =
        o.native ? static_cast<double>(image.GetColCount()) * image.GetRowCount()
                 : std::min(width, height * aspect) * std::min(height, width / aspect);
    image.CloseFile();

    const devices::Area area = devices::Area::Above(o.originX, o.originY, width, height);
    std::optional<PendingOutput> pending;
    if (o.output != Output::Count) {
        pending.emplace(o.out);
        if (!pending->ok()) {
            return Fail(kOutputFailed, o.out + ": cannot create: " + std::strerror(errno));
        }
    }

    devices::CountingDevice counter;
    std::unique_ptr<devices::CanvasDevice> canvas;
    std::unique_ptr<devices::PngRowDevice> rows;
    std::unique_ptr<devices::PdfDevice> pdf;
    DeviceDriver* device = &counter;
    try {
        if (o.output == Output::Png && !o.box) {
            // At the image's own size every cell is drawn, row after row:
            // stream them rather than hold an image of any size.
            devices::Area exact = area;
            exact.height = static_cast<int>(height);
            rows = std::make_unique<devices::PngRowDevice>(exact, pending->path());
            device = rows.get();
        } else if (o.output == Output::Png || o.output == Output::Tiff) {
            canvas = std::make_unique<devices::CanvasDevice>(area, o.output == Output::Png
                                                                       ? devices::ColourForm::Light
                                                                       : devices::ColourForm::Inks);
            device = canvas.get();
        } else if (o.output == Output::Pdf) {
            pdf = std::make_unique<devices::PdfDevice>(area);
            device = pdf.get();
        }
    } catch (const std::exception&) {  // bad_alloc or length_error from the canvas
        return Fail(kRefused, "the output area is too large to hold in memory");
    }

    int drawn = 0;
    {
        std::optional<devices::ProgressDevice> progress;
        DeviceDriver* target = device;
        if (isatty(STDERR_FILENO)) {
            progress.emplace(device, static_cast<std::uint64_t>(expected), stderr);
            target = &*progress;
        }
        drawn = image.DispImg(o.file.c_str(), target, width, height, o.originX, o.originY, native);
    }
    // A damaged file is drawn to its end, its unreadable rows black: the
    // output is kept, with a warning and a status of its own.
    const bool damaged = image.GetLastReason() == readimage::Reason::Damaged;
    if (drawn != 1 && !damaged) {
        return Fail(kRefused, o.file + ": " + Why(image));
    }
    const int status = damaged ? Fail(kDamaged, o.file + ": " + Why(image)) : kOk;

    std::string error;
    if (o.output == Output::Count) {
        std::fputs(counter.Report().c_str(), stdout);
        return status;
    }
    const bool written = canvas ? canvas->Write(pending->path(), &error)
                         : rows ? rows->Finish(&error)
                                : pdf->Write(pending->path(), &error);
    if (!written) {
        return Fail(kOutputFailed, o.out + ": " + error);
    }
    if (!pending->Commit()) {
        return Fail(kOutputFailed, o.out + ": cannot write: " + std::strerror(errno));
    }
    return status;
}

}  // namespace cli
