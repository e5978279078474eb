// Image files written byte by byte, to say what no encoder would write:
// headers claiming more than their data, strips outside the file, formats
// GDAL cannot write (interlaced PNG, RLE BMP, multi-frame GIF). The
// hostile-input tests, the program that measures them and the fuzzers'
// seed corpus use them.
#ifndef READIMAGE_TOOLS_SAMPLES_HANDMADE_H
#define READIMAGE_TOOLS_SAMPLES_HANDMADE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace handmade {

// Little-endian and big-endian bytes, for headers written by hand.
struct ByteWriter {
    std::string s;
    ByteWriter& U8(unsigned v) {
        s.push_back(static_cast<char>(v & 0xFF));
        return *this;
    }
    ByteWriter& Le(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            U8(v >> (8 * i));
        }
        return *this;
    }
    ByteWriter& Be(std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            U8(v >> (8 * i));
        }
        return *this;
    }
    ByteWriter& Text(const std::string& text) {
        s += text;
        return *this;
    }
};

// A little-endian TIFF of 8-bit samples in one strip, written by hand to
// say what GDAL would not write: the strip's place and size, the
// compression (1 none) and the photometric interpretation (2 RGB,
// 5 separated). The strip's bytes, if any, follow the header.
struct HandTiff {
    std::uint32_t width = 29, height = 23;
    std::uint16_t samples = 3, photometric = 2, compression = 1;
    std::uint32_t stripOffset = 0;  // 0: right after the header
    std::uint32_t stripBytes = 0;   // 0: width * height * samples
    // 0: one strip. Fewer rows than the height make several strips, and
    // stripOffset and stripBytes are then where their two tables lie.
    std::uint32_t rowsPerStrip = 0;
    std::string data;

    std::string Bytes() const;
};

// A TIFF claiming 2147483647 x 2147483647 RGB in one strip of 4 GiB, with
// nothing behind its header.
std::string HugeTiff();

// A TIFF of `samples` bytes a pixel (1 grey, 4 inks) claiming width x
// height in strips of `rows` rows (0: one strip), compressed as
// `compression` says, with `data` bytes behind its header: a strip's bytes
// for one strip, else padding, its strip tables then listed past the end.
std::string ClaimingTiff(std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                         std::uint16_t compression, std::uint32_t rows, std::size_t data);

// A PNG's signature and IHDR (its CRC left wrong: refusals come first).
std::string PngHeader(std::uint32_t w, std::uint32_t h, unsigned depth, unsigned type,
                      bool interlaced);

// A 4 x 4 PNG's signature and IHDR (its CRC right), then a text chunk
// whose length says `length` bytes, with 3 behind it.
std::string PngTextChunkClaiming(std::uint32_t length);

// A BMP of `bits` (8 or 4) a pixel with a full palette; `data` after it.
std::string Bmp(std::int32_t w, std::int32_t h, unsigned compression, const std::string& data,
                unsigned bits = 8);

// RLE8 rows of `w` pixels, bottom row first, index (x + y) % 7 in runs.
std::string Rle8(int w, int h);

// An uncompressed BMP of any common kind: header of `header` bytes (12 for
// OS/2 1.x, 40, 108 or 124), `bits` a pixel, colour masks (compression 3)
// when masks[0] is set, rows top-down when asked. `stored(x, y)` is the
// pixel as stored: an index for 1 to 8 bits (palette entry i is BmpEntry(i)),
// the packed value for 16 and 32 bits, 0xRRGGBB for 24.
struct BmpKind {
    int w = 7, h = 5;
    unsigned header = 40;
    unsigned bits = 24;
    std::uint32_t masks[3] = {};
    bool topDown = false;
};
std::string BmpOf(const BmpKind& kind, std::uint32_t (*stored)(int x, int y));
// Entry i of BmpOf's palettes as red, green, blue.
void BmpEntry(unsigned i, unsigned rgb[3]);

// RLE8 rows that leave pixels unwritten: some end early, some skip over
// pixels with a delta code.
std::string Rle8WithSkips(int w, int h);

// RLE4 rows of `w` pixels, two alternating indices in runs.
std::string Rle4(int w, int h);

struct GifFrame {
    int left, top, w, h;
};

// A GIF screen of screenW x screenH with background index `background`
// and the given frames, frame f's pixels (x + f) % 4 counted from its own
// left edge.
std::string GifOnScreen(int screenW, int screenH, unsigned background,
                        const std::vector<GifFrame>& frames, bool empty = false);

// A GIF of `frames` frames of w x h on a screen of that size, each frame's
// pixels (x + frame) % 4 in a 4-colour table, coded as plain LZW literals
// with a clear code often enough that codes stay 9 bits wide. With
// `empty`, each frame holds no pixels at all (a header claiming them).
std::string Gif(int w, int h, int frames, bool empty = false);

// Gif(w, h, frames) with a comment extension of `subBlocks` one-byte
// sub-blocks before its first frame.
std::string GifWithComment(int w, int h, int frames, int subBlocks);

// A PNG of 8 bits (or 16, see `wide`) of colour type `colourType` (0 grey, 2 RGB, 3 palette,
// 4 grey and alpha, 6 RGB and alpha), written with libpng: every row with
// filter type `filter` (0 None to 4 Paeth; -1 lets libpng choose),
// interlaced (Adam7) when asked, its data in IDAT chunks of at most `chunk`
// bytes. Samples are Pattern's; palette entry i is (i, 255 - i, 7 i mod 256).
struct PngKind {
    int colourType = 2;
    int filter = -1;
    bool interlaced = false;
    std::size_t chunk = 8192;
    // When set, samples of 16 bits instead: wide(band, x, y), bands from 1.
    std::uint16_t (*wide)(int band, int x, int y) = nullptr;
};
bool WritePng(const std::string& path, int w, int h, const PngKind& kind);

// An interlaced 8-bit RGB PNG: GDAL writes none.
bool WriteInterlacedPng(const std::string& path, int w, int h);

// An animated WebP of one w x h frame whose image is the VP8L chunk of the
// lossless still `still` (GDAL writes no animation).
std::string AnimatedWebp(const std::string& still, int w, int h);
// The same of a frame for each still, each the whole canvas.
std::string AnimatedWebp(const std::vector<std::string>& stills, int w, int h);

// `png` with a chunk of `type` holding `data` (its CRC right) after IHDR,
// or `last`, before IEND.
std::string WithPngChunk(const std::string& png, const char* type, const std::string& data,
                         bool last = false);

// The lossless still `still` of w x h as an extended WebP (VP8X) with an
// EXIF chunk holding `exif` after the image.
std::string WebpWithExif(const std::string& still, int w, int h, const std::string& exif);
// The same with an ICCP chunk holding `profile` before the image.
std::string WebpWithProfile(const std::string& still, int w, int h, const std::string& profile);

// A 2 x 1 24-bit BMP with a v5 header whose profile, `cs` "MBED" (the
// bytes of `profile`) or "LINK" (a file's name), follows the pixels.
std::string BmpV5(const std::string& profile, const char* cs);
// `gif` with an ICC application extension holding `profile` after its
// global colour table.
std::string GifWithProfile(const std::string& gif, const std::string& profile);
// `jp2` (a JP2 file) with its colour box replaced by one of method 2
// holding `profile`.
std::string Jp2WithProfile(const std::string& jp2, const std::string& profile);

// A WebP lossless header claiming w x h.
std::string WebpLossless(std::uint32_t w, std::uint32_t h);

// A bare JPEG 2000 codestream header: w x h in tiles of tw x th, 3
// components; `main` marker segments after the size, and when `tilePart`
// is given, a first tile-part (to the end) whose header holds it.
std::string J2k(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                const std::string& main = "", const std::string& tilePart = "");

// A JPEG 2000 COD marker segment: `levels` decompositions, code-blocks of
// 2^block square, precincts of 2^precinct square at every level (none
// given when negative), `layers` quality layers.
std::string J2kCod(unsigned levels, unsigned block, int precinct, unsigned layers);

// A progressive JPEG's frame header, 4:4:4.
std::string ProgressiveJpeg(std::uint32_t w, std::uint32_t h);

// A JPEG whose every coefficient is zero, a flat grey of 128, coded by
// hand with one-bit Huffman codes: three components of 8 bits, the first
// sampled `lumaSampling` (0x11 for 4:4:4, 0x22 for 4:2:0), in one scan of
// all three or, with `scanEach`, a sequential scan per component (libjpeg
// then holds the whole image's coefficients). `padding` bytes of comments
// go between the scans.
std::string FlatJpeg(std::uint32_t w, std::uint32_t h, unsigned lumaSampling, bool scanEach,
                     std::size_t padding = 0);

// FlatJpeg's `jpeg` with its frame header claiming w x h.
std::string ClaimingJpeg(std::string jpeg, std::uint32_t w, std::uint32_t h);

// A little-endian TIFF of grey pages, page p w x h of `value` in one
// strip; with `overviews`, each followed by a reduced-resolution directory
// (NewSubfileType 1) of half its size, of 255 - value; with `loop`, the
// last directory's next is the first again.
struct TiffPage {
    std::uint32_t w, h;
    std::uint8_t value;
};
std::string TiffGreyPages(const std::vector<TiffPage>& pages, bool overviews, bool loop = false);

// A HEIF grid made of a still HEIF or AVIF (heif-enc's, one coded image):
// its image as a hidden tile, referenced `rows` x `columns` times by a grid
// item of output `width` x `height` (the primary image). With `toItself`,
// the grid references itself instead; with `distinct`, each reference is a
// hidden tile item of its own (of the same coded data). Empty when `still`
// is not one image.
std::string HeifGrid(const std::string& still, unsigned rows, unsigned columns, std::uint32_t width,
                     std::uint32_t height, bool toItself = false, bool distinct = false);

}  // namespace handmade

#endif
