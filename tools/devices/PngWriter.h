// Writes 8-bit RGB rows as PNG with libpng, with settings chosen for speed
// (see PngWriter.cpp).
#ifndef READIMAGE_TOOLS_DEVICES_PNGWRITER_H
#define READIMAGE_TOOLS_DEVICES_PNGWRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct png_struct_def;
struct png_info_def;

namespace devices {

// A PNG written one row at a time, top to bottom, so that no more than a row
// need be held. Any failure sticks: later calls do nothing, and Finish
// reports it.
class PngStream {
  public:
    PngStream() = default;
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    bool Open(const std::string& path, int width, int height);
    // `row` holds width RGB pixels.
    bool WriteRow(const std::uint8_t* row);
    // Ends the image after its last row and closes the file.
    bool Finish(std::string* error);

  private:
    bool Release();  // false if closing the file failed

    std::FILE* file_ = nullptr;
    png_struct_def* png_ = nullptr;
    png_info_def* info_ = nullptr;
    const char* failure_ = "nothing was written";  // until Open succeeds
};

// `first` points at the top-left pixel; rows are `stride` bytes apart.
bool WritePng(const std::string& path, const std::uint8_t* first, int width, int height,
              std::size_t stride, std::string* error);

}  // namespace devices

#endif
