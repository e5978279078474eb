// Writes 8-bit RGB rows as PNG, with settings chosen for speed (see
// PngWriter.cpp): deflated by ISA-L where the build has it, else by libpng
// over zlib.
#ifndef READIMAGE_TOOLS_DEVICES_PNGWRITER_H
#define READIMAGE_TOOLS_DEVICES_PNGWRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct png_struct_def;
struct png_info_def;

#include "Area.h"

namespace devices {

// A PNG written one row at a time, top to bottom, so that no more than a row
// need be held. Any failure sticks: later calls do nothing, and Finish
// reports it.
class PngStream {
  public:
    PngStream();
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    // `small`: libpng's filter search and zlib's best level, for a smaller
    // file several times slower; else the fastest (see PngWriter.cpp).
    // `metadata` marks the colours sRGB (an sRGB chunk) or embeds a profile
    // (iCCP).
    bool Open(const std::string& path, int width, int height, bool small = false,
              const OutputMetadata& metadata = OutputMetadata());
    // `row` holds width RGB pixels.
    bool WriteRow(const std::uint8_t* row);
    // Ends the image after its last row and closes the file.
    bool Finish(std::string* error);

  private:
    struct Deflater;

    bool Release();  // false if closing the file failed
    // The chunks written here around ISA-L's stream, where the build has it.
    bool OpenDeflater(int width, int height, const OutputMetadata& metadata);
    bool Chunk(const char* type, const std::uint8_t* data, std::size_t n);
    bool Deflate(bool last);
    bool WriteDeflated(const std::uint8_t* row);

    std::FILE* file_ = nullptr;
    std::unique_ptr<Deflater> deflater_;
    int rowsLeft_ = 0;
    png_struct_def* png_ = nullptr;
    png_info_def* info_ = nullptr;
    const char* failure_ = "nothing was written";  // until Open succeeds
};

// `first` points at the top-left pixel; rows are `stride` bytes apart.
bool WritePng(const std::string& path, const std::uint8_t* first, int width, int height,
              std::size_t stride, bool small, const OutputMetadata& metadata, std::string* error);

}  // namespace devices

#endif
