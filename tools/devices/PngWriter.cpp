#include "PngWriter.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(READIMAGE_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include "Files.h"

namespace devices {

namespace {

// libpng's own handlers print to stderr; the command says one line of its
// own, so its errors only unwind and its warnings are dropped.
[[noreturn]] void QuietError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void QuietWarning(png_structp, png_const_charp) {}

void PutBe32(std::uint32_t v, std::uint8_t* to) {
    to[0] = static_cast<std::uint8_t>(v >> 24);
    to[1] = static_cast<std::uint8_t>(v >> 16);
    to[2] = static_cast<std::uint8_t>(v >> 8);
    to[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

// Every row is filtered with Sub alone (the difference from the pixel to
// the left, which turns ramps and flat areas into runs): libpng's default
// tries all five filters on every row and zlib's default searches hard for
// matches, which took 10 s of a 12 s run of an 8000 x 8000 render. ISA-L's
// level 1 deflates about four times as fast as zlib's level 1, to about the
// same size; without it, zlib's level 1 matches runs only.
#if defined(READIMAGE_HAVE_ISAL)
struct PngStream::Deflater {
    isal_zstream stream{};
    std::vector<std::uint8_t> levelBuffer;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> filtered;  // the filter type, then the row
};
#else
struct PngStream::Deflater {};
#endif

PngStream::PngStream() = default;

PngStream::~PngStream() {
    Release();
}

bool PngStream::Release() {
    png_destroy_write_struct(&png_, &info_);
    deflater_.reset();
    const bool closed = file_ == nullptr || std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}

bool PngStream::Chunk(const char* type, const std::uint8_t* data, std::size_t n) {
    std::uint8_t head[8];
    PutBe32(static_cast<std::uint32_t>(n), head);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (n > 0) {
        crc = crc32(crc, data, static_cast<uInt>(n));
    }
    std::uint8_t tail[4];
    PutBe32(static_cast<std::uint32_t>(crc), tail);
    // An empty chunk (IEND) has no data to write.
    return std::fwrite(head, 1, 8, file_) == 8 && (n == 0 || std::fwrite(data, 1, n, file_) == n) &&
           std::fwrite(tail, 1, 4, file_) == 4;
}

bool PngStream::Open(const std::string& path, int width, int height, bool small,
                     const OutputMetadata& metadata) {
    failure_ = nullptr;
    file_ = OpenFile(path, "wb");
    if (file_ == nullptr) {
        failure_ = "cannot open for writing";
        return false;
    }
    rowsLeft_ = height;
    if (!small && OpenDeflater(width, height, metadata)) {
        return true;
    }
    if (failure_ != nullptr) {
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
    if (metadata.srgb) {
        png_set_sRGB(png_, info_, PNG_sRGB_INTENT_PERCEPTUAL);
    } else if (metadata.profile != nullptr) {
        png_set_iCCP(png_, info_, "ICC profile", PNG_COMPRESSION_TYPE_BASE, metadata.profile,
                     static_cast<png_uint_32>(metadata.profileBytes));
    }
    if (metadata.exif != nullptr) {
        png_set_eXIf_1(png_, info_, static_cast<png_uint_32>(metadata.exifBytes),
                       const_cast<png_bytep>(metadata.exif));
    }
    if (small) {
        // libpng's choice of filter a row, and zlib's best.
        png_set_compression_level(png_, 9);
    } else {
        png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_level(png_, 1);
        png_set_compression_strategy(png_, Z_RLE);
    }
    png_write_info(png_, info_);
    return true;
}

#if defined(READIMAGE_HAVE_ISAL)
namespace {

// An iCCP chunk's data: a name, its zero, the method (deflate) and the
// deflated profile; empty when it cannot be made.
std::vector<std::uint8_t> IccpData(const OutputMetadata& metadata) {
    static const char kName[] = "ICC profile";
    uLongf packed = compressBound(static_cast<uLong>(metadata.profileBytes));
    std::vector<std::uint8_t> data(sizeof kName + 1 + packed);
    std::copy(kName, kName + sizeof kName, data.begin());  // with its zero
    data[sizeof kName] = 0;
    if (compress2(data.data() + sizeof kName + 1, &packed, metadata.profile,
                  static_cast<uLong>(metadata.profileBytes), Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    data.resize(sizeof kName + 1 + packed);
    return data;
}

}  // namespace

bool PngStream::OpenDeflater(int width, int height, const OutputMetadata& metadata) {
    deflater_ = std::make_unique<Deflater>();
    Deflater& d = *deflater_;
    d.levelBuffer.resize(ISAL_DEF_LVL1_DEFAULT);
    d.out.resize(std::size_t{256} << 10);
    isal_deflate_init(&d.stream);
    d.stream.level = 1;
    d.stream.level_buf = d.levelBuffer.data();
    d.stream.level_buf_size = static_cast<std::uint32_t>(d.levelBuffer.size());
    d.stream.gzip_flag = IGZIP_ZLIB;                                // PNG's data is a zlib stream
    d.filtered.assign(1 + static_cast<std::size_t>(width) * 3, 1);  // Sub
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t header[13] = {};
    PutBe32(static_cast<std::uint32_t>(width), header);
    PutBe32(static_cast<std::uint32_t>(height), header + 4);
    header[8] = 8;  // bits a sample
    header[9] = 2;  // RGB
    if (std::fwrite(kSignature, 1, 8, file_) != 8 || !Chunk("IHDR", header, sizeof header)) {
        failure_ = "could not write the PNG";
        return false;
    }
    const std::uint8_t perceptual = 0;
    const std::vector<std::uint8_t> iccp = metadata.profile != nullptr && !metadata.srgb
                                               ? IccpData(metadata)
                                               : std::vector<std::uint8_t>();
    if ((metadata.srgb && !Chunk("sRGB", &perceptual, 1)) ||
        (!iccp.empty() && !Chunk("iCCP", iccp.data(), iccp.size())) ||
        (metadata.exif != nullptr && !Chunk("eXIf", metadata.exif, metadata.exifBytes))) {
        failure_ = "could not write the PNG";
        return false;
    }
    return true;
}

// Deflates what the stream was given, writing an IDAT chunk each time the
// output fills; with `last`, to the stream's end.
bool PngStream::Deflate(bool last) {
    Deflater& d = *deflater_;
    d.stream.end_of_stream = last ? 1 : 0;
    d.stream.flush = NO_FLUSH;
    for (;;) {
        if (d.stream.avail_out == 0 || d.stream.next_out == nullptr) {
            d.stream.next_out = d.out.data();
            d.stream.avail_out = static_cast<std::uint32_t>(d.out.size());
        }
        if (isal_deflate(&d.stream) != COMP_OK) {
            return false;
        }
        const bool ended = d.stream.internal_state.state == ZSTATE_END;
        if (d.stream.avail_out == 0 || (last && ended)) {
            const std::size_t n = d.out.size() - d.stream.avail_out;
            if (n > 0 && !Chunk("IDAT", d.out.data(), n)) {
                return false;
            }
            d.stream.avail_out = 0;
        }
        if (last ? ended : d.stream.avail_in == 0) {
            return true;
        }
    }
}

bool PngStream::WriteDeflated(const std::uint8_t* row) {
    Deflater& d = *deflater_;
    const std::size_t rowBytes = d.filtered.size() - 1;
    std::uint8_t* f = d.filtered.data() + 1;
    for (std::size_t i = 0; i < 3 && i < rowBytes; ++i) {
        f[i] = row[i];
    }
    for (std::size_t i = 3; i < rowBytes; ++i) {
        f[i] = static_cast<std::uint8_t>(row[i] - row[i - 3]);
    }
    d.stream.next_in = d.filtered.data();
    d.stream.avail_in = static_cast<std::uint32_t>(d.filtered.size());
    if (!Deflate(--rowsLeft_ == 0)) {
        failure_ = "could not write the PNG";
        return false;
    }
    return true;
}
#else
bool PngStream::OpenDeflater(int, int, const OutputMetadata&) {
    return false;  // libpng writes it
}
#endif

bool PngStream::WriteRow(const std::uint8_t* row) {
    if (failure_ != nullptr) {
        return false;
    }
#if defined(READIMAGE_HAVE_ISAL)
    if (deflater_) {
        return WriteDeflated(row);
    }
#endif
    if (setjmp(png_jmpbuf(png_))) {
        failure_ = "could not write the PNG";
        return false;
    }
    png_write_row(png_, row);
    --rowsLeft_;
    return true;
}

bool PngStream::Finish(std::string* error) {
    // A PNG ended before its last row is not a short picture but a failure.
    if (failure_ == nullptr && rowsLeft_ != 0) {
        failure_ = "could not write the PNG";
    }
    if (failure_ == nullptr) {
        if (deflater_) {
            if (!Chunk("IEND", nullptr, 0)) {
                failure_ = "could not write the PNG";
            }
        } else if (setjmp(png_jmpbuf(png_))) {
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
              std::size_t stride, bool small, const OutputMetadata& metadata, std::string* error) {
    PngStream png;
    if (png.Open(path, width, height, small, metadata)) {
        for (int y = 0; y < height && png.WriteRow(first + static_cast<std::size_t>(y) * stride);
             ++y) {
        }
    }
    return png.Finish(error);
}

}  // namespace devices
