/*
 * Holds the one ordered table of formats and answers every question about them by walking it: by
 * index, by driver name, as lists, and by a file's first bytes. The table and the lists made from
 * it are built on first use and kept for the life of the program, so the pointers handed out stay
 * valid.
 */
#include "Registry.h"

#include <cpl_string.h>

#include <string>
#include <vector>

namespace qvrs {

// Each format's one instance, defined in its own file.
const Format& TiffFormat();
const Format& PngFormat();
const Format& JpegFormat();
const Format& GifFormat();
const Format& BmpFormat();
const Format& PnmFormat();
const Format& XpmFormat();
const Format& WebpFormat();
const Format& Jpeg2000Format();
#if defined(QVRS_HAVE_HEIF)
const Format& HeifFormat();
const Format& AvifFormat();
#endif
#if defined(QVRS_HAVE_JXL)
const Format& JxlFormat();
#endif
#if defined(QVRS_HAVE_HEIF)
const Format& HeifFormat();
const Format& AvifFormat();
#endif

namespace {

// The order matters: LookAt takes the first row that matches, and At's indexes follow it. Indexes
// also depend on the build: JXL is row 11 with HEIF compiled in and row 9 without, so they should
// not be stored.
const std::vector<const Format*>& Rows() {
    // A row a format, in the order they are listed; its file beside it.
    static const std::vector<const Format*> rows = {
        &TiffFormat(),      // Tiff.cpp
        &PngFormat(),       // Png.cpp
        &JpegFormat(),      // Jpeg.cpp
        &GifFormat(),       // Gif.cpp
        &BmpFormat(),       // Bmp.cpp
        &PnmFormat(),       // Pnm.cpp
        &XpmFormat(),       // Xpm.cpp
        &WebpFormat(),      // Webp.cpp
        &Jpeg2000Format(),  // Jpeg2000.cpp
#if defined(QVRS_HAVE_HEIF)
        &HeifFormat(),  // Heif.cpp
        &AvifFormat(),  // Heif.cpp
#endif
#if defined(QVRS_HAVE_JXL)
        &JxlFormat(),  // Jxl.cpp
#endif
    };
    return rows;
}

}  // namespace

const Format* Registry::At(std::size_t index) {
    return index < Rows().size() ? Rows()[index] : nullptr;
}

// EQUAL ignores case, so "gtiff" finds the row that lists "GTiff".
const Format* Registry::OfDriver(const char* driver) {
    for (const Format* format : Rows()) {
        for (const char* const* d = format->drivers(); *d != nullptr; ++d) {
            if (EQUAL(*d, driver)) {
                return format;
            }
        }
    }
    return nullptr;
}

const char* const* Registry::AllowedDrivers() {
    static const std::vector<const char*> drivers = [] {
        std::vector<const char*> all;
        for (const Format* format : Rows()) {
            for (const char* const* d = format->drivers(); *d != nullptr; ++d) {
                all.push_back(*d);
            }
        }
        // Callers find the end of the list by this null, so it has to come last.
        all.push_back(nullptr);
        return all;
    }();
    return drivers.data();
}

const char* Registry::Ids() {
    static const std::string ids = [] {
        std::string all;
        for (const Format* format : Rows()) {
            all += (all.empty() ? "" : " ") + std::string(format->id());
        }
        return all;
    }();
    return ids.c_str();
}

Look LookAt(const Input& input) {
    const ByteReader head(input);
    Look look;
    for (const Format* format : Rows()) {
        if (format->Sniff(head)) {
            look.format = format;
            // Only the first match examines the file; a header it finds malformed is not offered
            // to later rows.
            format->Examine(input, head, look);
            break;
        }
    }
    return look;
}

}  // namespace qvrs
