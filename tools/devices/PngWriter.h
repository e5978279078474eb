// Writes 8-bit RGB rows as PNG with libpng, with settings chosen for speed
// (see PngWriter.cpp).
#ifndef READIMAGE_TOOLS_DEVICES_PNGWRITER_H
#define READIMAGE_TOOLS_DEVICES_PNGWRITER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace devices {

// `first` points at the top-left pixel; rows are `stride` bytes apart.
bool WritePng(const std::string& path, const std::uint8_t* first, int width, int height,
              std::size_t stride, std::string* error);

}  // namespace devices

#endif
