#include "PngWriter.h"

#include <png.h>
#include <zlib.h>

namespace devices {

// libpng reports errors by longjmp, so each call into it sits behind its own
// setjmp in a frame that owns nothing with a destructor.

namespace {

// libpng's own handlers print to stderr; the command says one line of its
// own, so its errors only unwind and its warnings are dropped.
[[noreturn]] void QuietError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void QuietWarning(png_structp, png_const_charp) {}

}  // namespace

PngStream::~PngStream() {
    Release();
}

bool PngStream::Release() {
    png_destroy_write_struct(&png_, &info_);
    const bool closed = file_ == nullptr || std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}

bool PngStream::Open(const std::string& path, int width, int height) {
    failure_ = nullptr;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        failure_ = "cannot open for writing";
        return false;
    }
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    info_ = png_ != nullptr ? png_create_info_struct(png_) : nullptr;
    if (info_ == nullptr) {
        failure_ = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png_))) {
        failure_ = "could not write the PNG";
        return false;
    }
    png_init_io(png_, file_);
    png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // libpng's default tries all five filters on every row and zlib's
    // default searches hard for matches: writing an 8000 x 8000 render took
    // 10 s of a 12 s run. One filter (Sub, which turns ramps and flat areas
    // into runs) and run-length matching at level 1 write it in a third of
    // that; noisy images come out smaller than before, flat charts larger.
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png_, 1);
    png_set_compression_strategy(png_, Z_RLE);
    png_write_info(png_, info_);
    return true;
}

bool PngStream::WriteRow(const std::uint8_t* row) {
    if (failure_ != nullptr) {
        return false;
    }
    if (setjmp(png_jmpbuf(png_))) {
        failure_ = "could not write the PNG";
        return false;
    }
    png_write_row(png_, row);
    return true;
}

bool PngStream::Finish(std::string* error) {
    if (failure_ == nullptr) {
        if (setjmp(png_jmpbuf(png_))) {
            failure_ = "could not write the PNG";
        } else {
            png_write_end(png_, info_);
        }
    }
    if (!Release() && failure_ == nullptr) {
        failure_ = "could not write the PNG";
    }
    if (failure_ != nullptr) {
        *error = failure_;
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, const std::uint8_t* first, int width, int height,
              std::size_t stride, std::string* error) {
    PngStream png;
    if (png.Open(path, width, height)) {
        for (int y = 0; y < height && png.WriteRow(first + static_cast<std::size_t>(y) * stride);
             ++y) {
        }
    }
    return png.Finish(error);
}

}  // namespace devices
