/*
 * Builds small image files field by field, so that headers can claim sizes, offsets and lengths
 * whatever data follows. Most functions append fields to a ByteWriter and return the bytes as a
 * string, while WritePng goes through libpng to a path. Several take a finished file and splice in
 * a chunk, block or box, and so depend on that file's layout. Where a header needs a size or
 * offset of later parts, those parts are built or measured first.
 */
#include "HandMade.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "WriteImage.h"

namespace handmade {

// Lays out the 8-byte header, one directory of nine entries and then `data`. The lambdas copy
// numbers in the host's byte order, which must be little-endian to agree with the "II" mark.
std::string HandTiff::Bytes() const {
    // The length is given because the text holds zero bytes; its second half says that the
    // directory starts at byte 8.
    std::string t("II*\0\x08\0\0\0", 8);
    auto u16 = [&t](std::uint16_t v) { t.append(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [&t](std::uint32_t v) { t.append(reinterpret_cast<const char*>(&v), 4); };
    // The value always takes four bytes. A 16-bit type still reads correctly, because
    // little-endian order puts its two bytes first.
    auto tag = [&](std::uint16_t id, std::uint16_t type, std::uint32_t value,
                   std::uint32_t count = 1) {
        u16(id);
        u16(type);
        u32(count);
        u32(value);
    };
    const std::uint32_t rows = rowsPerStrip != 0 ? rowsPerStrip : height;
    // Rounds up without adding to `height` first, so nothing can wrap: 10 rows in strips of 4 give
    // 2 + 1 = 3.
    const std::uint32_t strips = height / rows + (height % rows != 0 ? 1 : 0);
    constexpr std::uint32_t kHeaderBytes = 8 + 2 + 9 * 12 + 4;
    u16(9);
    tag(256, 4, width);
    tag(257, 4, height);
    tag(258, 3, 8);
    tag(259, 3, compression);
    tag(262, 3, photometric);
    // With one strip this field is the strip's offset itself; with more, TIFF reads it as the
    // position of an array of offsets. By default it points just past the directory, at byte 122,
    // where `data` begins. The strip byte counts below follow the same rule.
    tag(273, 4, stripOffset != 0 ? stripOffset : kHeaderBytes, strips);
    tag(277, 3, samples);
    tag(278, 4, rows);
    tag(279, 4, stripBytes != 0 ? stripBytes : width * height * samples, strips);
    u32(0);
    return t + data;
}

// Claims 2147483647 pixels a side and 4294967295 bytes of strip data, while adding no pixel data
// here.
std::string HugeTiff() {
    HandTiff t;
    t.width = t.height = 2147483647u;
    t.stripOffset = 200;
    t.stripBytes = 0xFFFFFFFFu;
    return t.Bytes();
}

// Makes a TIFF whose stated size is independent of the `data` bytes really present, each of them
// 0x5A. Four samples are marked as separated inks (5), other counts as grey with 0 black (1).
std::string ClaimingTiff(std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                         std::uint16_t compression, std::uint32_t rows, std::size_t data) {
    HandTiff t;
    t.width = width;
    t.height = height;
    t.samples = samples;
    t.photometric = samples == 4 ? 5 : 1;
    t.compression = compression;
    t.rowsPerStrip = rows;
    t.data.assign(data, '\x5A');
    if (rows != 0) {
        // When there are several strips, these are the positions of the offset and count arrays;
        // 0x10000000 is byte 268435456, past the end of a file with little data.
        t.stripOffset = 0x10000000;
        t.stripBytes = 0x30000000;
    } else {
        // The single strip claims exactly the bytes that follow.
        t.stripBytes = static_cast<std::uint32_t>(data);
    }
    return t.Bytes();
}

// A PNG's signature and IHDR (its CRC left wrong: refusals come first).
std::string PngHeader(std::uint32_t w, std::uint32_t h, unsigned depth, unsigned type,
                      bool interlaced) {
    ByteWriter b;
    // Signature 8, length 4, type 4, data 13 and CRC 4 make 33 bytes, the length at which
    // PngTextChunkClaiming cuts this string.
    b.Text("\x89PNG\r\n\x1A\n").Be(13, 4).Text("IHDR").Be(w, 4).Be(h, 4);
    b.U8(depth).U8(type).U8(0).U8(0).U8(interlaced ? 1 : 0).Be(0, 4);
    return b.s + std::string(64, '\0');
}

namespace {

// CRC-32 as PNG and zlib compute it, bit by bit.
std::uint32_t Crc32(const char* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        // The cast keeps bytes above 127 from being sign-extended into the upper bits.
        crc ^= static_cast<unsigned char>(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial
            // is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

}  // namespace

// Ends in a tEXt chunk that claims `length` bytes but holds three, with no CRC. The IHDR before it
// gets a correct CRC, so that a reader checking it goes on to the text chunk.
std::string PngTextChunkClaiming(std::uint32_t length) {
    std::string png = PngHeader(4, 4, 8, 2, false).substr(0, 33);
    // The CRC covers the type and data, 4 + 13 = 17 bytes from offset 12; the four bytes it
    // replaces start at 29.
    const std::uint32_t crc = Crc32(png.data() + 12, 17);
    ByteWriter b;
    b.Be(crc, 4).Be(length, 4).Text("tEXt").Text(std::string("a\0b", 3));
    return png.substr(0, 29) + b.s;
}

// An 8-bit BMP with a 256-entry palette; `data` after it.
std::string Bmp(std::int32_t w, std::int32_t h, unsigned compression, const std::string& data,
                unsigned bits) {
    const std::uint32_t colours = 1u << bits;
    // File header, info header and palette: 14 + 40 + 1024 = 1078 for 8 bits.
    const std::uint32_t offBits = 14 + 40 + colours * 4;
    ByteWriter b;
    b.Text("BM").Le(offBits + static_cast<std::uint32_t>(data.size()), 4).Le(0, 4).Le(offBits, 4);
    // The casts keep a negative size as its two's complement, so a negative height can be passed
    // to mark rows stored top first.
    b.Le(40, 4).Le(static_cast<std::uint32_t>(w), 4).Le(static_cast<std::uint32_t>(h), 4);
    b.Le(1, 2).Le(bits, 2).Le(compression, 4).Le(static_cast<std::uint32_t>(data.size()), 4);
    b.Le(2835, 4).Le(2835, 4).Le(colours, 4).Le(0, 4);
    for (unsigned i = 0; i < colours; ++i) {
        // Entries are blue, green, red and a zero: entry 100 of 256 is 100, 155, 50, 0.
        b.U8(i * 256 / colours).U8(255 - i * 256 / colours).U8(i * 128 / colours).U8(0);
    }
    return b.s + data;
}

// RLE8 rows of `w` pixels, bottom row first, index (x + y) % 7 in runs.
std::string Rle8(int w, int h) {
    ByteWriter b;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 255) {
            // A run is a count byte and an index, so it covers 255 pixels at most: a width of 600
            // becomes 255, 255 and 90. The index is taken at the run's first pixel and holds for
            // all of it.
            b.U8(static_cast<unsigned>(std::min(255, w - x)))
                .U8(static_cast<unsigned>((x + y) % 7));
        }
        b.U8(0).U8(0);  // end of line
    }
    b.U8(0).U8(1);  // end of bitmap
    return b.s;
}

// The palette BmpOf writes, here in red, green, blue order. Entry 7 is 24, 231, 118, since 280 and
// 630 wrap modulo 256.
void BmpEntry(unsigned i, unsigned rgb[3]) {
    rgb[0] = i * 40 % 256;
    rgb[1] = 255 - i * 40 % 256;
    rgb[2] = i * 90 % 256;
}

// Builds the pixel rows first, because the header states their size, then the header, masks and
// palette. `stored` gives the raw value kept for a pixel, with y counted from the top of the
// picture whichever way the rows are written.
std::string BmpOf(const BmpKind& s, std::uint32_t (*stored)(int x, int y)) {
    const bool os2 = s.header == 12;
    const bool masked = s.masks[0] != 0;
    const unsigned colours = s.bits <= 8 ? 1u << s.bits : 0;
    const std::uint32_t entryBytes = os2 ? 3 : 4;
    // A 40-byte header is followed by its three masks, 12 bytes more; longer headers hold them
    // inside.
    const std::uint32_t afterHeader = s.header == 40 && masked ? 12 : 0;
    const std::uint32_t offBits = 14 + s.header + afterHeader + colours * entryBytes;
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 *
    // 4 = 12 bytes.
    const std::uint32_t stride = (static_cast<std::uint32_t>(s.w) * s.bits + 31) / 32 * 4;
    std::string rows;
    for (int r = 0; r < s.h; ++r) {
        const int y = s.topDown ? r : s.h - 1 - r;
        std::string row(stride, '\0');
        for (int x = 0; x < s.w; ++x) {
            const std::uint32_t v = stored(x, y);
            if (s.bits <= 8) {
                const int bit = x * static_cast<int>(s.bits);
                // Pixels fill each byte from its high bits down: at 4 bits, x = 0 is shifted by 4
                // and x = 1 by 0, both in byte 0. The value is masked to its width so that it
                // cannot spill into a neighbour.
                row[static_cast<std::size_t>(bit / 8)] = static_cast<char>(
                    static_cast<unsigned char>(row[static_cast<std::size_t>(bit / 8)]) |
                    ((v & ((1u << s.bits) - 1)) << (8 - s.bits - bit % 8)));
            } else {
                // Little-endian; 0xRRGGBB so comes out blue, green, red.
                const unsigned bytes = s.bits / 8;
                for (unsigned k = 0; k < bytes; ++k) {
                    row[static_cast<std::size_t>(x) * bytes + k] =
                        static_cast<char>((v >> (8 * k)) & 0xFF);
                }
            }
        }
        rows += row;
    }
    ByteWriter b;
    b.Text("BM").Le(offBits + static_cast<std::uint32_t>(rows.size()), 4).Le(0, 4).Le(offBits, 4);
    if (os2) {
        // The 12-byte header has 16-bit sizes and no compression field, and its palette entries
        // are 3 bytes long.
        b.Le(12, 4).Le(static_cast<std::uint32_t>(s.w), 2).Le(static_cast<std::uint32_t>(s.h), 2);
        b.Le(1, 2).Le(s.bits, 2);
    } else {
        // A negative height says that the top row comes first, matching the row order chosen
        // above.
        const std::uint32_t h =
            s.topDown ? static_cast<std::uint32_t>(-s.h) : static_cast<std::uint32_t>(s.h);
        b.Le(s.header, 4).Le(static_cast<std::uint32_t>(s.w), 4).Le(h, 4).Le(1, 2).Le(s.bits, 2);
        // Compression 3 tells the reader that channel masks are present.
        b.Le(masked ? 3 : 0, 4).Le(static_cast<std::uint32_t>(rows.size()), 4);
        b.Le(2835, 4).Le(2835, 4).Le(colours, 4).Le(0, 4);
        // This writes at byte 54, which is both just after a 40-byte header and where a longer
        // header keeps its masks, so one write serves both.
        if (s.header > 40 || masked) {
            b.Le(s.masks[0], 4).Le(s.masks[1], 4).Le(s.masks[2], 4);
        }
        if (s.header > 40) {
            b.s.resize(14 + s.header, '\0');  // alpha mask, colour space: none
        }
    }
    for (unsigned i = 0; i < colours; ++i) {
        unsigned rgb[3];
        BmpEntry(i, rgb);
        b.U8(rgb[2]).U8(rgb[1]).U8(rgb[0]);
        if (!os2) {
            b.U8(0);
        }
    }
    return b.s + rows;
}

// Mixes full rows with rows that leave pixels unset, in a cycle of four: row 1 stops after three
// pixels and row 2 jumps over three. With w = 10, row 2 is two pixels of index 6, three skipped,
// then five of index 2.
std::string Rle8WithSkips(int w, int h) {
    ByteWriter b;
    for (int y = 0; y < h; ++y) {
        if (y % 4 == 1) {
            b.U8(3).U8(5).U8(0).U8(0);  // three pixels, then the end of the line
            continue;
        }
        if (y % 4 == 2) {
            // The pair 0, 2 is a move by the next two bytes, here 3 right and 0 up.
            b.U8(2).U8(6).U8(0).U8(2).U8(3).U8(0);  // two pixels, then three skipped
        }
        const int done = y % 4 == 2 ? 5 : 0;
        if (w > done) {
            // One run at most, so beyond 255 pixels the rest of the row stays unset.
            b.U8(static_cast<unsigned>(std::min(255, w - done))).U8(static_cast<unsigned>(y % 7));
        }
        b.U8(0).U8(0);
    }
    b.U8(0).U8(1);
    return b.s;
}

std::string Rle4(int w, int h) {
    ByteWriter b;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 255) {
            const unsigned first = static_cast<unsigned>((x + y) % 16);
            // An RLE4 run alternates two indices, the high half first: at x + y = 13 the byte is
            // 0xD2, pixels 13, 2, 13 and so on. The count is in pixels, not bytes.
            b.U8(static_cast<unsigned>(std::min(255, w - x))).U8(first << 4 | ((first + 5) % 16));
        }
        b.U8(0).U8(0);
    }
    b.U8(0).U8(1);
    return b.s;
}

// A GIF of `frames` frames of w x h on a screen of that size, each frame's
// pixels (x + frame) % 4 in a 4-colour table, coded as plain LZW literals
// with a clear code often enough that codes stay 9 bits wide. With
// `empty`, each frame holds no pixels at all (a header claiming them).
std::string GifOnScreen(int screenW, int screenH, unsigned background,
                        const std::vector<GifFrame>& frames, bool empty) {
    ByteWriter b;
    b.Text("GIF89a").Le(static_cast<std::uint32_t>(screenW), 2);
    b.Le(static_cast<std::uint32_t>(screenH), 2);
    b.U8(0xF7).U8(background).U8(0);  // global table of 256 entries
    for (unsigned i = 0; i < 256; ++i) {
        b.U8(i * 60 % 256).U8(255 - i * 60 % 256).U8(i * 20 % 256);
    }
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const GifFrame& frame = frames[f];
        b.U8(0x2C).Le(static_cast<std::uint32_t>(frame.left), 2);
        b.Le(static_cast<std::uint32_t>(frame.top), 2).Le(static_cast<std::uint32_t>(frame.w), 2);
        // The 0 means no colour table of the frame's own. The 8 is the LZW code size, which makes
        // 256 the clear code, 257 the end code and 9 bits the first width.
        b.Le(static_cast<std::uint32_t>(frame.h), 2).U8(0).U8(8);
        std::string codes;
        std::uint32_t acc = 0;
        int bits = 0;
        // Packs codes low bits first: each adds 9 bits to `acc`, and whole bytes leave from the
        // bottom, so at most 7 bits wait between calls.
        const auto put = [&](unsigned code) {
            acc |= code << bits;
            bits += 9;
            while (bits >= 8) {
                codes.push_back(static_cast<char>(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        };
        const long pixels = empty ? 0 : static_cast<long>(frame.w) * frame.h;
        for (long p = 0; p < pixels; ++p) {
            // After a clear, a decoder adds a table entry for each code but the first, from 258
            // on. 250 literals reach entry 506, short of 512, where codes would grow to 10 bits.
            // The test also holds at p = 0, so the data opens with a clear.
            if (p % 250 == 0) {
                put(256);
            }
            put(static_cast<unsigned>((p % frame.w + static_cast<long>(f)) % 4));
        }
        put(257);
        // The last code rarely ends on a byte boundary; the leftover bits go out padded with
        // zeros.
        if (bits > 0) {
            codes.push_back(static_cast<char>(acc & 0xFF));
        }
        // Coded data travels in blocks of at most 255 bytes, each led by its size; the zero after
        // the loop ends them.
        for (std::size_t at = 0; at < codes.size(); at += 255) {
            const std::string block = codes.substr(at, 255);
            b.U8(static_cast<unsigned>(block.size())).Text(block);
        }
        b.U8(0);
    }
    b.U8(0x3B);
    return b.s;
}

std::string Gif(int w, int h, int frames, bool empty) {
    return GifOnScreen(
        w, h, 0, std::vector<GifFrame>(static_cast<std::size_t>(frames), {0, 0, w, h}), empty);
}

std::string GifWithComment(int w, int h, int frames, int subBlocks) {
    std::string comment = "\x21\xFE";
    for (int i = 0; i < subBlocks; ++i) {
        // Each sub-block is a size of 1 and one letter, so `subBlocks` sets how many steps a
        // reader takes to pass the comment.
        comment += "\x01x";
    }
    comment.push_back('\0');
    // 13 + 768 = 781, the first byte after the 256-entry table that Gif writes.
    return Gif(w, h, frames).insert(13 + 3 * 256, comment);  // after the global table
}

// An interlaced (Adam7) 8-bit RGB PNG, written with libpng: GDAL writes
// none.
bool WritePng(const std::string& path, int w, int h, const PngKind& kind) {
    // Samples a pixel by PNG colour type: grey and palette 1, grey with alpha 2, RGB 3, otherwise
    // RGBA 4.
    const int channels = kind.colourType == 0 || kind.colourType == 3 ? 1
                         : kind.colourType == 4                       ? 2
                         : kind.colourType == 2                       ? 3
                                                                      : 4;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = file != nullptr && info != nullptr;
    const int bytes = kind.wide != nullptr ? 2 : 1;
    const std::size_t stride = static_cast<std::size_t>(w) * channels * bytes;
    // The buffers are made before setjmp, so that a libpng error, which returns there by longjmp,
    // skips no destructor.
    std::vector<png_byte> pixels(stride * h);
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<std::size_t>(i)] = {
            static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)};
    }
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        for (int y = 0; y < h; ++y) {
            rows[static_cast<std::size_t>(y)] = &pixels[static_cast<std::size_t>(y) * stride];
            for (int x = 0; x < w * channels; ++x) {
                png_bytep at = rows[static_cast<std::size_t>(y)] + x * bytes;
                if (kind.wide != nullptr) {  // big-endian, as PNG stores it
                    // The channel passed is counted from 1, while x counts pixels and not samples.
                    const std::uint16_t v = kind.wide(x % channels + 1, x / channels, y);
                    at[0] = static_cast<png_byte>(v >> 8);
                    at[1] = static_cast<png_byte>(v & 0xFF);
                } else {
                    *at = samples::Pattern(x % channels + 1, x / channels, y);
                }
            }
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8 * bytes,
                     kind.colourType, kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (kind.colourType == 3) {
            png_set_PLTE(png, info, palette.data(), 256);
        }
        if (kind.filter >= 0) {
            // libpng's filter flags are consecutive bits starting at NONE, so 0 to 4 select None,
            // Sub, Up, Average and Paeth; a negative value leaves the choice to libpng.
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE << kind.filter);
        }
        // libpng writes an IDAT chunk each time this buffer fills, so its size sets the size of
        // the chunks.
        png_set_compression_buffer_size(png, kind.chunk);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (file != nullptr) {
        // fclose stands first so that the file is closed even after a failure.
        ok = std::fclose(file) == 0 && ok;
    }
    return ok;
}

bool WriteInterlacedPng(const std::string& path, int w, int h) {
    PngKind kind;
    kind.interlaced = true;
    return WritePng(path, w, h, kind);
}

// A WebP lossless header claiming w x h.
std::string WebpLossless(std::uint32_t w, std::uint32_t h) {
    ByteWriter b;
    // The lengths agree with each other: 988 is 1000 less the 4 bytes of "WEBP" and the 8 of the
    // chunk's header. The bytes that follow fall well short of both.
    b.Text("RIFF").Le(1000, 4).Text("WEBPVP8L").Le(988, 4).U8(0x2F);
    // Each side is stored less one in 14 bits, so 1 to 16384 fit: 16384 is kept as 16383. The
    // upper bits, alpha and version, stay 0.
    b.Le((w - 1) | ((h - 1) << 14), 4);
    return b.s + std::string(64, '\0');
}

// A bare JPEG 2000 codestream header: w x h in tiles of tw x th, 3
// components.
std::string J2k(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                const std::string& main, const std::string& tilePart) {
    ByteWriter b;
    // The size segment's length, 47, is 38 fixed bytes and 3 for each of the 3 components.
    b.Be(0xFF4F, 2).Be(0xFF51, 2).Be(47, 2).Be(0, 2).Be(w, 4).Be(h, 4).Be(0, 4).Be(0, 4);
    b.Be(tw, 4).Be(th, 4).Be(0, 4).Be(0, 4).Be(3, 2);
    for (int c = 0; c < 3; ++c) {
        // 7 means 8 unsigned bits, stored less one; the ones mean no subsampling.
        b.U8(7).U8(1).U8(1);
    }
    b.Text(main);
    if (!tilePart.empty()) {
        // A part length of 0 lets tile 0 run to the end of the codestream. `tilePart` goes between
        // the tile's header and the start-of-data marker, where further marker segments belong.
        b.Be(0xFF90, 2).Be(10, 2).Be(0, 2).Be(0, 4).U8(0).U8(1).Text(tilePart).Be(0xFF93, 2);
    }
    return b.s + std::string(2048, '\0');
}

// Makes a coding-style segment for J2k's `main`. A negative `precinct` leaves precincts at their
// default; otherwise one size byte follows for each of the levels + 1 resolutions, so 5 levels
// make the length 18.
std::string J2kCod(unsigned levels, unsigned block, int precinct, unsigned layers) {
    ByteWriter b;
    const unsigned sizes = precinct < 0 ? 0 : levels + 1;
    b.Be(0xFF52, 2).Be(12 + sizes, 2).U8(precinct < 0 ? 0 : 1).U8(0).Be(layers, 2).U8(0);
    // Block sides are stored as an exponent less 2, so `block` is itself an exponent: 6, for 64
    // samples, becomes 4.
    b.U8(levels).U8(block - 2).U8(block - 2).U8(0).U8(1);
    for (unsigned level = 0; level < sizes; ++level) {
        // Multiplying by 0x11 puts the same exponent in both halves of the byte, width and height:
        // 7 gives 0x77. `precinct` must therefore stay within 15.
        b.U8(static_cast<unsigned>(precinct) * 0x11);
    }
    return b.s;
}

// A progressive JPEG's frame header, 4:4:4.
std::string ProgressiveJpeg(std::uint32_t w, std::uint32_t h) {
    ByteWriter b;
    // The frame's length, 17, is 8 fixed bytes and 3 for each component. No tables or scans
    // follow, only zeros.
    b.Be(0xFFD8, 2).Be(0xFFC2, 2).Be(17, 2).U8(8).Be(h, 2).Be(w, 2).U8(3);
    for (unsigned c = 1; c <= 3; ++c) {
        b.U8(c).U8(0x11).U8(0);
    }
    return b.s + std::string(64, '\0');
}

// Makes a complete baseline JPEG of one flat grey, with every block coded in two bits.
// `lumaSampling` holds the horizontal factor in its high half and the vertical in its low half;
// chroma is 1 x 1. `scanEach` gives each component a scan of its own, and `padding` adds comment
// bytes after the first scan.
std::string FlatJpeg(std::uint32_t w, std::uint32_t h, unsigned lumaSampling, bool scanEach,
                     std::size_t padding) {
    const unsigned hMax = lumaSampling >> 4, vMax = lumaSampling & 15;
    ByteWriter b;
    b.Be(0xFFD8, 2).Be(0xFFDB, 2).Be(67, 2).U8(0).Text(std::string(64, '\1'));
    b.Be(0xFFC0, 2).Be(17, 2).U8(8).Be(h, 2).Be(w, 2).U8(3);
    for (unsigned c = 1; c <= 3; ++c) {
        b.U8(c).U8(c == 1 ? lumaSampling : 0x11).U8(0);
    }
    // One code each, "0": DC difference category 0, and end of block.
    for (unsigned table : {0x00u, 0x10u}) {
        // The counts say one code of length 1 and none longer, and its symbol is 0. Table 0x00
        // serves DC and 0x10 AC.
        b.Be(0xFFC4, 2).Be(20, 2).U8(table).U8(1).Text(std::string(15, '\0')).U8(0);
    }
    // Two bits a block, every bit 0, the last byte padded with ones.
    const auto data = [&b](double blocks) {
        // Five blocks are 10 bits: one zero byte, then 0x3F, two zeros and six ones.
        const auto bits = static_cast<std::size_t>(blocks) * 2;
        b.Text(std::string(bits / 8, '\0'));
        if (bits % 8 != 0) {
            b.U8(0xFFu >> (bits % 8));
        }
    };
    const auto scan = [&b](unsigned first, unsigned count) {
        b.Be(0xFFDA, 2).Be(6 + 2 * count, 2).U8(count);
        for (unsigned c = first; c < first + count; ++c) {
            b.U8(c).U8(0);
        }
        b.U8(0).U8(63).U8(0);
    };
    const auto comment = [&b](std::size_t bytes) {
        // `bytes` includes each segment's marker and length field, 4 bytes, and a segment holds
        // 65537 at most with them. 100000 becomes segments of 65537 and 34463; a remainder of 4 or
        // less writes nothing.
        for (; bytes > 4; bytes -= std::min<std::size_t>(bytes, 65537)) {
            const std::size_t n = std::min<std::size_t>(bytes, 65537) - 4;
            b.Be(0xFFFE, 2).Be(static_cast<std::uint32_t>(n + 2), 2).Text(std::string(n, 'x'));
        }
    };
    if (scanEach) {
        for (unsigned c = 1; c <= 3; ++c) {
            const unsigned hs = c == 1 ? hMax : 1, vs = c == 1 ? vMax : 1;
            // A scan of one component covers only its own blocks, without padding to whole MCUs.
            // At 17 x 17 with 0x22, luma has 3 x 3 = 9 blocks, and chroma, 9 x 9 samples, has 2 x
            // 2 = 4.
            const double cw = std::ceil(static_cast<double>(w) * hs / hMax);
            const double ch = std::ceil(static_cast<double>(h) * vs / vMax);
            scan(c, 1);
            data(std::ceil(cw / 8) * std::ceil(ch / 8));
            comment(c == 1 ? padding : 0);
        }
    } else {
        scan(1, 3);
        // An interleaved scan counts whole MCUs, each with all luma blocks and one of each chroma:
        // 17 x 17 with 0x22 is 4 MCUs of 6 blocks, 24 in all.
        data(std::ceil(w / (8.0 * hMax)) * std::ceil(h / (8.0 * vMax)) * (hMax * vMax + 2));
        comment(padding);
    }
    b.Be(0xFFD9, 2);
    return b.s;
}

// Overwrites the size in the first baseline frame header and leaves the scan data as it was.
// `jpeg` must hold that marker; 5 bytes on, past marker, length and precision, come height and
// then width.
std::string ClaimingJpeg(std::string jpeg, std::uint32_t w, std::uint32_t h) {
    ByteWriter size;
    size.Be(h, 2).Be(w, 2);
    return jpeg.replace(jpeg.find("\xFF\xC0") + 5, 4, size.s);
}

namespace {

std::string RiffChunk(const char* tag, const std::string& payload) {
    ByteWriter w;
    w.Text(std::string(tag, 4)).Le(static_cast<std::uint32_t>(payload.size()), 4).Text(payload);
    // RIFF chunks start at even offsets. The pad byte is not counted in the size: a payload of 5
    // states 5 and takes 14 bytes in all.
    if (payload.size() % 2 != 0) {
        w.U8(0);
    }
    return w.s;
}

}  // namespace

std::string AnimatedWebp(const std::string& still, int w, int h) {
    return AnimatedWebp(std::vector<std::string>{still}, w, h);
}

std::string WithPngChunk(const std::string& png, const char* type, const std::string& data,
                         bool last) {
    // A PNG chunk's CRC covers its type and data but not its length, so these two are joined
    // first.
    const std::string typed = std::string(type, 4) + data;
    ByteWriter chunk;
    chunk.Be(static_cast<std::uint32_t>(data.size()), 4)
        .Text(typed)
        .Be(Crc32(typed.data(), typed.size()), 4);
    // After the signature and IHDR, or before IEND's 12 bytes.
    const std::size_t at = last ? png.size() - 12 : 33;
    return png.substr(0, at) + chunk.s + png.substr(at);
}

namespace {

// `still` as an extended WebP with `chunk` before or after its image, the
// header's `flag` set for it.
std::string ExtendedWebp(const std::string& still, int w, int h, unsigned flag,
                         const std::string& before, const std::string& after) {
    ByteWriter vp8x;
    vp8x.U8(flag).Le(0, 3);
    // The canvas sides are stored less one, in 24 bits each.
    vp8x.Le(static_cast<std::uint32_t>(w - 1), 3).Le(static_cast<std::uint32_t>(h - 1), 3);
    // Dropping 12 bytes removes the still's "RIFF", size and "WEBP", leaving its chunks to be
    // wrapped again.
    const std::string chunks = RiffChunk("VP8X", vp8x.s) + before + still.substr(12) + after;
    ByteWriter riff;
    // The RIFF size counts everything after itself, so the 4 bytes of "WEBP" are added.
    riff.Text("RIFF").Le(static_cast<std::uint32_t>(4 + chunks.size()), 4).Text("WEBP");
    return riff.s + chunks;
}

}  // namespace

std::string WebpWithExif(const std::string& still, int w, int h, const std::string& exif) {
    // 0x08 announces Exif, whose chunk comes after the image.
    return ExtendedWebp(still, w, h, 0x08, "", RiffChunk("EXIF", exif));
}

std::string WebpWithProfile(const std::string& still, int w, int h, const std::string& profile) {
    // 0x20 announces a profile, whose chunk must come before the image.
    return ExtendedWebp(still, w, h, 0x20, RiffChunk("ICCP", profile), "");
}

// Makes each still one frame that covers the whole w x h canvas from its corner for 100 ms, so the
// stills should all be that size. The zeroed ANIM chunk means endless looping.
std::string AnimatedWebp(const std::vector<std::string>& stills, int w, int h) {
    ByteWriter size;
    size.Le(static_cast<std::uint32_t>(w - 1), 3).Le(static_cast<std::uint32_t>(h - 1), 3);
    ByteWriter vp8x;
    vp8x.U8(0x02).Le(0, 3).Text(size.s);  // the animation flag
    std::string chunks = RiffChunk("VP8X", vp8x.s) + RiffChunk("ANIM", std::string(6, '\0'));
    for (const std::string& still : stills) {
        ByteWriter frame;
        frame.Le(0, 3).Le(0, 3).Text(size.s).Le(100, 3).U8(0).Text(still.substr(12));
        chunks += RiffChunk("ANMF", frame.s);
    }
    ByteWriter riff;
    riff.Text("RIFF").Le(static_cast<std::uint32_t>(4 + chunks.size()), 4).Text("WEBP");
    return riff.s + chunks;
}

// A 2 x 1 24-bit BMP with a v5 header whose profile, `cs` "MBED" or
// "LINK", follows the pixels.
std::string BmpV5(const std::string& profile, const char* cs) {
    const std::uint32_t pixelsAt = 14 + 124;
    // Two 3-byte pixels are padded from 6 bytes to 8, so the profile starts at 138 + 8 = 146.
    const std::uint32_t profileAt = pixelsAt + 8;
    ByteWriter w;
    w.Text("BM").Le(profileAt + static_cast<std::uint32_t>(profile.size()), 4).Le(0, 4);
    w.Le(pixelsAt, 4);
    w.Le(124, 4).Le(2, 4).Le(1, 4).Le(1, 2).Le(24, 2).Le(0, 4).Le(8, 4);
    w.Le(2835, 4).Le(2835, 4).Le(0, 4).Le(0, 4);
    w.Le(0, 4).Le(0, 4).Le(0, 4).Le(0, 4);  // masks
    // The tag is a number with its first letter in the top byte, so little-endian order stores
    // "MBED" as "DEBM".
    w.Le(static_cast<std::uint32_t>(cs[3]) | cs[2] << 8 | cs[1] << 16 | cs[0] << 24, 4);
    w.Text(std::string(36 + 12, '\0'));  // endpoints, gammas
    // The profile's offset counts from the info header and not from the file's start, hence the 14
    // taken off: 132.
    w.Le(4, 4).Le(profileAt - 14, 4).Le(static_cast<std::uint32_t>(profile.size()), 4).Le(0, 4);
    w.Text(std::string("\x10\x20\x30\x40\x50\x60\0\0", 8));
    return w.s + profile;
}

std::string GifWithProfile(const std::string& gif, const std::string& profile) {
    const unsigned flags = static_cast<unsigned char>(gif[10]);
    // The header and screen descriptor take 13 bytes. If the top flag bit is set, a table of 2 <<
    // n entries follows, n being the low three bits: 0xF7 gives 256 entries, and the extension
    // goes in at 781.
    const std::size_t at = 13 + ((flags & 0x80) != 0 ? 3 * (std::size_t{2} << (flags & 7)) : 0);
    std::string extension = std::string("\x21\xFF\x0BICCRGBG1012", 14);
    for (std::size_t p = 0; p < profile.size(); p += 255) {
        const std::string block = profile.substr(p, 255);
        extension += static_cast<char>(block.size());
        extension += block;
    }
    extension += '\0';
    return gif.substr(0, at) + extension + gif.substr(at);
}

// Rebuilds the JP2 header box with `profile` in place of the colour description and copies the
// rest. It needs a jp2h box whose inner boxes state their sizes in 32 bits; a header without a
// colr box gains no profile.
std::string Jp2WithProfile(const std::string& jp2, const std::string& profile) {
    const auto be32 = [&](std::size_t at) {
        return (static_cast<std::size_t>(static_cast<unsigned char>(jp2[at])) << 24) |
               (static_cast<std::size_t>(static_cast<unsigned char>(jp2[at + 1])) << 16) |
               (static_cast<std::size_t>(static_cast<unsigned char>(jp2[at + 2])) << 8) |
               static_cast<unsigned char>(jp2[at + 3]);
    };
    const auto box = [](const char* type, const std::string& content) {
        ByteWriter w;
        w.Be(static_cast<std::uint32_t>(content.size() + 8), 4).Text(type);
        return w.s + content;
    };
    // A box's size comes in the four bytes before its type, so the box starts there.
    const std::size_t header = jp2.find("jp2h") - 4;
    const std::size_t headerEnd = header + be32(header);
    std::string inside;
    for (std::size_t at = header + 8; at < headerEnd; at += be32(at)) {
        // The leading 2 marks the colour description as an ICC profile; the two zeros are its
        // precedence and approximation fields.
        inside += jp2.compare(at + 4, 4, "colr") == 0
                      ? box("colr", std::string("\x02\x00\x00", 3) + profile)
                      : jp2.substr(at, be32(at));
    }
    // box() works out the outer size anew, since the profile changes it.
    return jp2.substr(0, header) + box("jp2h", inside) + jp2.substr(headerEnd);
}

namespace {

// The ISO base media box of `type` around `payload`; a full box when
// `version` is given (flags 0).
std::string IsoBox(const char* type, const std::string& payload, int version = -1) {
    ByteWriter w;
    // The size includes the 8-byte header and, in a full box, 4 bytes of version and flags: a
    // payload of 2 with version 0 makes 14.
    w.Be(static_cast<std::uint32_t>(8 + (version >= 0 ? 4 : 0) + payload.size()), 4)
        .Text(std::string(type, 4));
    if (version >= 0) {
        w.Be(static_cast<std::uint32_t>(version) << 24, 4);
    }
    return w.Text(payload).s;
}

// The whole box of `type` first found in `file` (sizes of 32 bits only).
std::string FoundBox(const std::string& file, const char* type) {
    // This searches bytes and does not walk the boxes, so the same four letters earlier in the
    // file would be taken first. A size that runs past the end gives an empty result.
    const std::size_t at = file.find(type);
    if (at == std::string::npos || at < 4) {
        return "";
    }
    std::uint32_t size = 0;
    for (std::size_t i = at - 4; i < at; ++i) {
        size = size << 8 | static_cast<unsigned char>(file[i]);
    }
    return size >= 8 && at - 4 + size <= file.size() ? file.substr(at - 4, size) : "";
}

}  // namespace

// Takes the decoder settings, tile size and coded data out of a one-image HEIF or AVIF file and
// builds a new file around them. Item 1 is a grid of `rows` x `columns`, and the items from 2 on
// are tiles sharing that data. With `toItself` the grid's one reference names item 1 itself; with
// `distinct` each cell has its own tile item. Returns an empty string when a needed box or a valid
// grid size is lacking.
std::string HeifGrid(const std::string& still, unsigned rows, unsigned columns, std::uint32_t width,
                     std::uint32_t height, bool toItself, bool distinct) {
    const bool avif = still.find("av1C") != std::string::npos;
    const std::string config = FoundBox(still, avif ? "av1C" : "hvcC");
    const std::string tileSize = FoundBox(still, "ispe");
    const std::string mdat = FoundBox(still, "mdat");
    // Rows and columns are stored less one in a byte each, and the reference count in 16 bits, so
    // 256 x 256 = 65536 is refused although each side fits.
    if (config.empty() || tileSize.empty() || mdat.size() <= 8 || rows * columns > 0xFFFF ||
        rows < 1 || columns < 1 || rows > 256 || columns > 256) {
        return "";
    }
    const std::string tile = mdat.substr(8);
    ByteWriter grid;  // version 0, 16-bit output size
    grid.U8(0).U8(0).U8(rows - 1).U8(columns - 1).Be(width, 2).Be(height, 2);

    // Tile items 2 on: one, or one for each reference.
    const unsigned references = toItself ? 1 : rows * columns;
    const unsigned tiles = distinct && !toItself ? references : 1;
    ByteWriter items;
    items.Be(1 + tiles, 2);
    items.Text(IsoBox("infe", ByteWriter().Be(1, 2).Be(0, 2).Text("grid").U8(0).s, 2));
    for (unsigned t = 0; t < tiles; ++t) {
        // Hidden (flag 1): no top-level image of its own.
        std::string hidden = IsoBox(
            "infe", ByteWriter().Be(2 + t, 2).Be(0, 2).Text(avif ? "av01" : "hvc1").U8(0).s, 2);
        // Byte 11 is the lowest of the flags: size 4, type 4, version 1, then three flag bytes.
        hidden[11] = 1;
        items.Text(hidden);
    }

    ByteWriter dimg;
    dimg.Be(1, 2).Be(references, 2);
    for (unsigned i = 0; i < references; ++i) {
        // A 2 x 2 grid refers to items 2, 3, 4, 5 when distinct and to item 2 four times when not.
        dimg.Be(toItself ? 1 : 2 + (tiles > 1 ? i : 0), 2);
    }
    const std::string iref = IsoBox("iref", IsoBox("dimg", dimg.s), 0);

    ByteWriter gridSize;
    gridSize.Be(width, 4).Be(height, 4);
    const std::string ipco = IsoBox("ipco", config + tileSize + IsoBox("ispe", gridSize.s, 0));
    ByteWriter ipma;
    // Properties are numbered from 1 by their order in ipco: decoder settings, tile size, grid
    // size. The grid takes 3; each tile takes 1 and 2, the first with its top bit set to mark it
    // essential.
    ipma.Be(1 + tiles, 4).Be(1, 2).U8(1).U8(3);
    for (unsigned t = 0; t < tiles; ++t) {
        ipma.Be(2 + t, 2).U8(2).U8(0x81).U8(2);
    }
    const std::string iprp = IsoBox("iprp", ipco + IsoBox("ipma", ipma.s, 0));

    const std::string ftyp =
        IsoBox("ftyp", std::string(avif ? "avif" : "heic") + std::string(4, '\0') + "mif1" +
                           (avif ? "avif" : "heic"));
    const std::string hdlr =
        IsoBox("hdlr", std::string(4, '\0') + "pict" + std::string(13, '\0'), 0);
    const std::string pitm = IsoBox("pitm", ByteWriter().Be(1, 2).s, 0);
    const std::string iinf = IsoBox("iinf", items.s, 0);
    // iloc, version 0: offsets and lengths of 4 bytes, no base offset; its
    // size does not depend on the offsets it holds. Every tile item's data
    // is the one coded tile.
    const auto iloc = [&](std::uint32_t gridAt, std::uint32_t tileAt) {
        ByteWriter l;
        l.U8(0x44).U8(0).Be(1 + tiles, 2);
        l.Be(1, 2).Be(0, 2).Be(1, 2).Be(gridAt, 4).Be(static_cast<std::uint32_t>(grid.s.size()), 4);
        for (unsigned t = 0; t < tiles; ++t) {
            l.Be(2 + t, 2).Be(0, 2).Be(1, 2).Be(tileAt, 4);
            l.Be(static_cast<std::uint32_t>(tile.size()), 4);
        }
        return IsoBox("iloc", l.s, 0);
    };
    // The offsets in iloc depend on the size of meta, which contains iloc. Since that size is the
    // same for any offsets, a first copy with zeros is built just to measure it.
    const std::size_t metaBytes =
        IsoBox("meta", hdlr + pitm + iloc(0, 0) + iinf + iref + iprp, 0).size();
    // The 8 skips the mdat box's own header; the grid's description comes first there and the tile
    // right after it.
    const auto data = static_cast<std::uint32_t>(ftyp.size() + metaBytes + 8);
    const std::string meta =
        IsoBox("meta",
               hdlr + pitm + iloc(data, data + static_cast<std::uint32_t>(grid.s.size())) + iinf +
                   iref + iprp,
               0);
    return ftyp + meta + IsoBox("mdat", grid.s + tile);
}

// Writes a chain of flat 8-bit grey images, one strip each. With `overviews` each page is followed
// by a half-size image of the inverted value, so the two can be told apart; with `loop` the last
// directory points back to the first.
std::string TiffGreyPages(const std::vector<TiffPage>& pages, bool overviews, bool loop) {
    struct Directory {
        std::uint32_t w, h, subfile;
        std::uint8_t value;
    };
    std::vector<Directory> directories;
    for (const TiffPage& p : pages) {
        directories.push_back({p.w, p.h, 0, p.value});
        if (overviews) {
            // Halving rounds down but never below 1, and the third value, 1, marks a reduced-size
            // image.
            directories.push_back({std::max(1u, p.w / 2), std::max(1u, p.h / 2), 1,
                                   static_cast<std::uint8_t>(255 - p.value)});
        }
    }
    // The strips first, then the directories, each of 10 entries.
    ByteWriter t;
    // The zero stands for the first directory's offset, which is filled in at the end once the
    // strips' total size is known.
    t.Text(std::string("II*\0", 4)).Le(0, 4);
    std::vector<std::uint32_t> strips;
    for (const Directory& d : directories) {
        strips.push_back(static_cast<std::uint32_t>(t.s.size()));
        t.Text(std::string(static_cast<std::size_t>(d.w) * d.h, static_cast<char>(d.value)));
    }
    // TIFF directories must begin at an even offset.
    if (t.s.size() % 2 != 0) {
        t.U8(0);
    }
    constexpr std::uint32_t kDirectory = 2 + 10 * 12 + 4;
    const auto first = static_cast<std::uint32_t>(t.s.size());
    for (std::size_t i = 0; i < directories.size(); ++i) {
        const Directory& d = directories[i];
        // The directories lie one after another at 126 bytes each, so the next offset is known
        // before it is written; 0 ends the chain.
        const std::uint32_t next = i + 1 < directories.size()
                                       ? first + kDirectory * static_cast<std::uint32_t>(i + 1)
                                   : loop ? first
                                          : 0;
        // Entries must be in ascending tag order. Each is written with a count of 1, so its value,
        // even the strip's offset, sits in the entry itself.
        const std::uint32_t tags[10][3] = {{254, 4, d.subfile}, {256, 4, d.w}, {257, 4, d.h},
                                           {258, 3, 8},         {259, 3, 1},   {262, 3, 1},
                                           {273, 4, strips[i]}, {277, 3, 1},   {278, 4, d.h},
                                           {279, 4, d.w * d.h}};
        t.Le(10, 2);
        for (const auto& tag : tags) {
            t.Le(tag[0], 2).Le(tag[1], 2).Le(1, 4).Le(tag[2], 4);
        }
        t.Le(next, 4);
    }
    t.s.replace(4, 4, ByteWriter().Le(first, 4).s);
    return t.s;
}

}  // namespace handmade
