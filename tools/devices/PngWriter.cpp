#include "PngWriter.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>

namespace devices {
namespace {

// libpng reports errors by longjmp, so nothing here may own a resource with
// a destructor: the file and the write struct are released by hand.
bool WriteRows(std::FILE* file, const std::uint8_t* first, int width, int height,
               std::size_t stride, const char** failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        *failure = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *failure = "could not write the PNG";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // libpng's default tries all five filters on every row and zlib's
    // default searches hard for matches: writing an 8000 x 8000 render took
    // 10 s of a 12 s run. One filter (Sub, which turns ramps and flat areas
    // into runs) and run-length matching at level 1 write it in a third of
    // that; noisy images come out smaller than before, flat charts larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, first + static_cast<std::size_t>(y) * stride);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const std::string& path, const std::uint8_t* first, int width, int height,
              std::size_t stride, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = "cannot open for writing";
        return false;
    }
    const char* failure = nullptr;
    const bool written = WriteRows(file, first, width, height, stride, &failure);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        *error = failure != nullptr ? failure : "could not write the PNG";
        return false;
    }
    return true;
}

}  // namespace devices
