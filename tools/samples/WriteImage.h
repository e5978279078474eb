// Writes generated images with GDAL (a MEM dataset, then CreateCopy to the
// format asked for): the sample charts, the fuzzers' seeds, and the tests'
// and benchmarks' fixtures all come from here.
#ifndef READIMAGE_TOOLS_SAMPLES_WRITEIMAGE_H
#define READIMAGE_TOOLS_SAMPLES_WRITEIMAGE_H

#include <gdal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace samples {

using SampleFn = std::function<std::uint8_t(int band, int x, int y)>;

struct RGB {
    short r, g, b;
};

struct ImageDesc {
    std::string driver = "GTiff";
    int width = 5;
    int height = 3;
    int bands = 3;
    GDALDataType type = GDT_Byte;  // wider types repeat the byte in every byte
    SampleFn sample;               // band from 1; Pattern when unset
    // For GDT_UInt16: the 16-bit sample itself, instead of `sample`.
    std::function<std::uint16_t(int band, int x, int y)> wide;
    std::vector<RGB> palette;                     // opaque entries on band 1 when not empty
    std::vector<std::string> options;             // creation options, "KEY=VALUE"
    std::vector<GDALColorInterp> interpretation;  // of bands 1, 2, ...
};

// A varied test pattern: every band and position differs.
std::uint8_t Pattern(int band, int x, int y);

// width x height of Pattern in `bands` bands as `driver` writes it; a single
// band gets a full palette of distinct colours.
ImageDesc Describe(const std::string& driver, int bands, int width, int height,
                   std::vector<std::string> options = {});

// The creation option ("SOURCE_ICC_PROFILE=" and its base64) by which
// GDAL's PNG, JPEG and TIFF writers embed `profile`.
std::string ProfileOption(const std::vector<std::uint8_t>& profile);

// Writes `desc` to `path`, quietly, and leaves no side file; false on
// failure (GDAL's last error says why).
bool Write(const std::string& path, const ImageDesc& desc);

// How WriteJpeg codes: libjpeg's choices GDAL's JPEG driver does not offer.
struct JpegCoding {
    int quality = 90;
    int hSampling = 2;  // the luma's factors; the chroma's are 1
    int vSampling = 2;
    bool rgb = false;   // the colours stored as RGB, not YCbCr (Adobe's marker)
    bool ycck = false;  // four bands stored as Adobe's YCCK, not as they are
    bool progressive = false;
    bool optimized = false;  // Huffman tables made for the image, not the standard ones
    int restartRows = 0;     // a restart marker every this many rows of MCUs,
    int restartMcus = 0;     // or every this many MCUs
};

// `desc` (1, 3 or 4 bands of bytes, four taken for CMYK; its driver
// ignored) as a JPEG coded so, through libjpeg; false on failure.
bool WriteJpeg(const std::string& path, const ImageDesc& desc, const JpegCoding& coding);

}  // namespace samples

#endif
