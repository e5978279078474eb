// readimage show: draws a file onto one of the devices and writes the result.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#if defined(READIMAGE_HAVE_PDF)
#include "PdfDevice.h"
#endif
#include "PendingOutput.h"
#include "PngRowDevice.h"
#include "ProgressDevice.h"
#include "Refusal.h"
#include "System.h"
#include "readimage/Acceptance.h"
#include "readimage/ImageFile.h"
#include "readimage/Placement.h"

namespace cli {
namespace {

bool CopyToStdout(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    char chunk[65536];
    std::size_t n = 0;
    bool ok = true;
    while (ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        ok = std::fwrite(chunk, 1, n, stdout) == n;
    }
    ok = ok && std::ferror(in) == 0;
    std::fclose(in);
    return std::fflush(stdout) == 0 && ok;
}

}  // namespace

int Show(const std::vector<std::string>& args) {
    ShowOptions o;
    if (const auto error = ParseShow(args, &o)) {
        return Usage(*error);
    }
    if (o.output != Output::Count && !o.toStdout && SameFile(o.file, o.out)) {
        return Usage("-o " + o.out + " is the input file itself");
    }
    if (o.output != Output::Count && !o.toStdout && !NewOrRegularFile(o.out)) {
        return Fail(kOutputFailed,
                    o.out + ": not a regular file; only a new name or a file is written over");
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
    // Each output keeps the form the image supplies (inks for CMYK, light
    // otherwise) unless asked for the derived one.
    const bool ownInks = readimage::LayoutOf(image.GetBandCount()) == readimage::PixelLayout::Cmyk;
    const devices::ColourForm form =
        o.form == Form::Inks || (o.form == Form::Own && ownInks && o.output != Output::Png)
            ? devices::ColourForm::Inks
            : devices::ColourForm::Light;
    image.CloseFile();

    // What the output covers: a PDF page is the box, origin included; a
    // raster output is the drawn area, from the origin's corner too when
    // --origin is given. Checked against the cap before anything is
    // allocated.
    const bool page = o.output == Output::Pdf;
    const bool fromCorner = page || o.origin;
    const double right = o.originX + (page ? boxWidth : size.width);
    const double top = o.originY + (page ? boxHeight : size.height);
    const double left = fromCorner ? std::min(0.0, o.originX) : o.originX;
    const double bottom = fromCorner ? std::min(0.0, o.originY) : o.originY;
    const bool streamed = o.output == Output::Png && !o.box;
    const int channels = form == devices::ColourForm::Inks ? 4 : 3;
    const double columns = std::ceil(right - left);
    // The row of room below that a fractional height may need is only kept
    // where the output is cut to what is drawn.
    const bool roomBelow = !streamed && !fromCorner;
    const double cellRows = std::ceil(top - bottom) + (roomBelow ? 1 : 0);
    // What the output holds: a raster canvas, the PDF's strokes (the PDF is
    // built in memory), or for a count, as much work as the largest canvas.
    const double heldBytes = o.output == Output::Pdf ? columns * cellRows * kPdfBytesPerCell
                             : o.output == Output::Count
                                 ? std::ceil(size.width) * std::ceil(size.height) * 3
                             : streamed ? columns * channels
                                        : columns * cellRows * channels;
    const bool sides = o.output == Output::Count || (columns <= kMaxSide && cellRows <= kMaxSide);
    if (!sides || !(heldBytes <= static_cast<double>(kMaxCanvasBytes))) {
        char text[160];
        if (o.output == Output::Count) {
            std::snprintf(text, sizeof text,
                          "the drawing would be %.0f x %.0f units, more than the %.0f million "
                          "this command draws",
                          std::ceil(size.width), std::ceil(size.height),
                          std::floor(static_cast<double>(kMaxCanvasBytes) / 3 / 1e6));
        } else {
            std::snprintf(text, sizeof text,
                          "the output would be %.0f x %.0f units, more than the %d MiB this "
                          "command holds for it",
                          columns, std::ceil(top - bottom),
                          static_cast<int>(kMaxCanvasBytes >> 20));
        }
        return Fail(kRefused, o.file + ": " + text);
    }
    // For the progress display only.
    const double expected = std::ceil(size.width) * std::ceil(size.height);
    devices::Area area;
    if (o.output != Output::Count) {
        area = devices::Area::Covering(left, bottom, right, top, roomBelow);
    }
    std::optional<PendingOutput> pending;
    if (o.output != Output::Count) {
        // Standard output gets the finished file, written first beside the
        // system's temporary files.
        pending.emplace(o.toStdout ? TempFolder() + "/readimage-out" : o.out);
        if (!pending->ok()) {
            return Fail(kOutputFailed, o.out + ": cannot create: " + std::strerror(errno));
        }
    }

    devices::CountingDevice counter;
    std::unique_ptr<devices::CanvasDevice> canvas;
    std::unique_ptr<devices::PngRowDevice> rows;
#if defined(READIMAGE_HAVE_PDF)
    std::unique_ptr<devices::PdfDevice> pdf;
#endif
    DeviceDriver* device = &counter;
    try {
        if (o.output == Output::Png && !o.box) {
            // At the image's own size every cell is drawn, row after row:
            // stream them rather than hold an image of any size.
            rows = std::make_unique<devices::PngRowDevice>(area, pending->path());
            device = rows.get();
        } else if (o.output == Output::Png || o.output == Output::Tiff) {
            canvas = std::make_unique<devices::CanvasDevice>(area, form);
            device = canvas.get();
        }
#if defined(READIMAGE_HAVE_PDF)
        if (o.output == Output::Pdf) {
            pdf = std::make_unique<devices::PdfDevice>(area, form, false);
            device = pdf.get();
        }
#endif
    } catch (const std::exception&) {  // bad_alloc or length_error from the canvas
        return Fail(kRefused, "the output area is too large to hold in memory");
    }

    int drawn = 0;
    {
        std::optional<devices::ProgressDevice> progress;
        DeviceDriver* target = device;
        if (StderrIsTerminal()) {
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
    bool written = false;
    if (canvas) {
        written = canvas->Write(pending->path(), &error, o.output == Output::Tiff, o.origin);
    } else if (rows) {
        written = rows->Finish(&error);
    }
#if defined(READIMAGE_HAVE_PDF)
    if (pdf) {
        written = pdf->Write(pending->path(), &error);
    }
#endif
    if (!written) {
        return Fail(kOutputFailed, o.out + ": " + error);
    }
    if (o.toStdout) {
        return CopyToStdout(pending->path()) ? status
                                             : Fail(kOutputFailed, "cannot write standard output");
    }
    if (!pending->Commit()) {
        return Fail(kOutputFailed, o.out + ": cannot write: " + std::strerror(errno));
    }
    return status;
}

}  // namespace cli
