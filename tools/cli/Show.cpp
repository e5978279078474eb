// readimage show: draws a file onto one of the devices and writes the result.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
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
#include "readimage/Placement.h"

namespace cli {
namespace {

// Whether `a` and `b` name one file (the same path, a link to it, a hard
// link): writing one would overwrite the other.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa;
    struct stat sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

int Show(const std::vector<std::string>& args) {
    ShowOptions o;
    if (const auto error = ParseShow(args, &o)) {
        return Usage(*error);
    }
    if (o.output != Output::Count && SameFile(o.file, o.out)) {
        return Usage("-o " + o.out + " is the input file itself");
    }
    CImageFile image;
    if (const auto refusal = Check(image, o.file)) {
        return Fail(kRefused, *refusal);
    }
    const double boxWidth = o.box ? o.boxWidth : image.GetColCount();
    const double boxHeight = o.box ? o.boxHeight : image.GetRowCount();
    const short native = o.native ? 1 : 0;
    const readimage::OutputSize size = readimage::OutputSizeOf(
        image.GetColCount(), image.GetRowCount(), boxWidth, boxHeight, native);
    image.CloseFile();

    // The devices hold what is drawn, not the box: sized from the output,
    // and checked against the cap before anything is allocated.
    const bool streamed = o.output == Output::Png && !o.box;
    const int channels = o.output == Output::Tiff ? 4 : 3;
    const double columns = std::ceil(size.width);
    const double cells = streamed ? columns : columns * (std::ceil(size.height) + 1);
    const bool held = o.output == Output::Png || o.output == Output::Tiff;
    if (o.output != Output::Count &&
        (!(size.width <= kMaxSide && size.height <= kMaxSide) ||
         (held && cells * channels > static_cast<double>(kMaxCanvasBytes)))) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the output would be %.0f x %.0f units, more than the %d MiB this command "
                      "holds for it",
                      columns, std::ceil(size.height), static_cast<int>(kMaxCanvasBytes >> 20));
        return Fail(kRefused, o.file + ": " + text);
    }
    // For the progress display only.
    const double expected = columns * std::ceil(size.height);
    const devices::Area area =
        devices::Area::Above(o.originX, o.originY, o.output == Output::Count ? 0 : size.width,
                             o.output == Output::Count ? 0 : size.height);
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
            exact.height = static_cast<int>(size.height);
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
        drawn = image.DispImg(o.file.c_str(), target, boxWidth, boxHeight, o.originX, o.originY,
                              native);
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
