// A source's Exif block as an output carries it.
#ifndef READIMAGE_TOOLS_CLI_EXIF_H
#define READIMAGE_TOOLS_CLI_EXIF_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cli {

// `exif` (a TIFF structure) for an output: its orientation tag (274) set
// to `orientation`, the turn still to apply to the output's pixels (1
// where the drawing applied the file's, or its decoder did, as HEIF's
// does), and its thumbnail (the directory after the first) let go, since
// it shows the source, not the output. Empty where it is no TIFF
// structure.
std::vector<std::uint8_t> OutputExif(const unsigned char* exif, std::size_t size, int orientation);

}  // namespace cli

#endif
