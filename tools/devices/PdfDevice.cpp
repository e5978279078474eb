/*
 * Gathers unit segments into horizontal runs and strokes each run on a libharu page. DrawLine
 * holds one pending run and extends it while the next cell adjoins it in the same colour;
 * otherwise Flush strokes it and a new run begins. Write flushes the last run, sets the page box
 * and saves. Library errors only raise a flag, which drawing checks so as to stop adding to the
 * page and Write checks to report failure.
 */
#include "PdfDevice.h"

#include <hpdf.h>
#include <hpdf_pages.h>

#include <cstdio>
#include <cstring>

#include "Files.h"

namespace devices {
namespace {

// Returns to libharu instead of jumping out, so the failing call still comes back to its caller
// and the flag has to be tested afterwards.
void OnHpdfError(HPDF_STATUS, HPDF_STATUS, void* failed) {
    *static_cast<bool*>(failed) = true;
}

// Compares every byte of the record, so a difference in a field this page's form does not use also
// ends a run.
bool Same(const DeviceColor& a, const DeviceColor& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

PdfDevice::PdfDevice(const Area& area, ColourForm form, bool cut)
    : area_(area), form_(form), cut_(cut) {
    // libharu keeps the address of failed_, so the device must stay where it was built; its
    // copying is deleted.
    HPDF_Doc doc = HPDF_New(OnHpdfError, &failed_);
    doc_ = doc;
    if (doc == nullptr) {
        failed_ = true;
        return;
    }
    HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    HPDF_Page page = HPDF_AddPage(doc);
    page_ = page;
    // Page coordinates put the area's lower-left corner at the origin; the
    // page may be cut to the drawn cells when it is written.
    HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(area.width));
    HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(area.height));
    HPDF_Page_SetLineWidth(page, 1);
    // Butt ends stop exactly at the run's ends; other caps would spill into the neighbouring
    // cells.
    HPDF_Page_SetLineCap(page, HPDF_BUTT_END);
}

PdfDevice::~PdfDevice() {
    if (doc_ != nullptr) {
        HPDF_Free(static_cast<HPDF_Doc>(doc_));
    }
}

int PdfDevice::SetColor(const DeviceColor* color) {
    current_ = *color;
    return 1;
}

int PdfDevice::DrawLine(double x1, double y1, double, double) {
    int column = 0;
    int row = 0;
    // A clipped cell or an earlier failure still returns 1, so the drawing goes on and a failure
    // comes out in Write.
    if (failed_ || !CellOf(area_, x1, y1, &column, &row)) {
        return 1;
    }
    bounds_.Add(column, row);
    const double left = column;
    // Rows count down from the top and page y up from the bottom: with a height of 10, row 0 has
    // its centre at 9.5, and a stroke of width 1 covers 9 to 10.
    const double y = area_.height - row - 0.5;  // centre of the cell, page coordinates
    // The run must end exactly where this cell begins. Cells 3, 4 and 5 in one colour become one
    // stroke from 3 to 6, while a gap, a repeated cell or a new row starts another. Exact
    // comparison works because the values are whole numbers and halves.
    if (hasRun_ && run_.y == y && run_.x2 == left && Same(run_.color, current_)) {
        run_.x2 = left + 1;
        return 1;
    }
    Flush();
    run_ = Run{current_, left, left + 1, y};
    hasRun_ = true;
    return 1;
}

void PdfDevice::Flush() {
    if (!hasRun_ || failed_) {
        return;
    }
    auto page = static_cast<HPDF_Page>(page_);
    // The stroke colour persists on the page, so it is set only when it changes.
    if (!hasStroke_ || !Same(strokeColour_, run_.color)) {
        const DeviceColor& c = run_.color;
        if (form_ == ColourForm::Inks) {
            HPDF_Page_SetCMYKStroke(page, c.cyan / 255.0f, c.magenta / 255.0f, c.yellow / 255.0f,
                                    c.black / 255.0f);
        } else {
            HPDF_Page_SetRGBStroke(page, c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f);
        }
        strokeColour_ = run_.color;
        hasStroke_ = true;
    }
    HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(run_.x1), static_cast<HPDF_REAL>(run_.y));
    HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(run_.x2), static_cast<HPDF_REAL>(run_.y));
    HPDF_Page_Stroke(page);
    ++strokes_;
    hasRun_ = false;
}

bool PdfDevice::Write(const std::string& path, std::string* error) {
    // The last run is still pending, as only a later cell would have flushed it.
    Flush();
    if (failed_) {
        *error = "could not build the PDF";
        return false;
    }
    if (bounds_.empty()) {
        *error = "nothing was drawn";
        return false;
    }
    auto page = static_cast<HPDF_Page>(page_);
    // The page, or the drawn cells: MediaBox [x0 bottom x1 top].
    const CellBounds cells = cut_ ? bounds_ : CellBounds{0, 0, area_.width, area_.height};
    // The far edges are exclusive, and the vertical ones swap when flipped: with a height of 100,
    // rows 10 up to 30 give a bottom of 70 and a top of 90.
    const HPDF_REAL box[4] = {
        static_cast<HPDF_REAL>(cells.x0), static_cast<HPDF_REAL>(area_.height - cells.y1),
        static_cast<HPDF_REAL>(cells.x1), static_cast<HPDF_REAL>(area_.height - cells.y0)};
    for (HPDF_UINT i = 0; i < 4; ++i) {
        HPDF_Page_SetBoxValue(page, "MediaBox", i, box[i]);
    }
    // Built in memory, then written here, where every write and the close
    // are checked (libharu leaves the close unchecked).
    auto doc = static_cast<HPDF_Doc>(doc_);
    if (HPDF_SaveToStream(doc) != HPDF_OK || failed_) {
        *error = "could not build the PDF";
        return false;
    }
    std::FILE* file = OpenFile(path, "wb");
    bool written = file != nullptr;
    char chunk[65536];
    // n is the room offered going in and the bytes read coming out, so a short chunk is the last
    // one.
    for (HPDF_UINT32 n = sizeof chunk; written && n == sizeof chunk;) {
        const HPDF_STATUS read = HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(chunk), &n);
        written =
            (read == HPDF_OK || read == HPDF_STREAM_EOF) && std::fwrite(chunk, 1, n, file) == n;
        n = read == HPDF_STREAM_EOF ? 0 : n;
    }
    // The close comes before the test of written, so an open file is closed even after a failed
    // write.
    written = file != nullptr && std::fclose(file) == 0 && written;
    if (!written) {
        *error = "could not write the PDF";
    }
    return written;
}

}  // namespace devices
