// One look at a header: the format its first bytes name, and what it
// claims a decoder would hold, for hand-made headers whose claims are known.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bmp.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "Gif.h"
#include "HandMade.h"
#include "Input.h"
#include "Limits.h"
#include "Registry.h"

namespace {

class ClaimsTest : public FileTest {
  protected:
    // Each call overwrites the same file, so a Look has to be used without going back to the path.
    // A function that returns a value cannot use ASSERT, so a failed open is recorded and an empty
    // Look returned for the caller's checks to run on.
    qvrs::Look LookOf(const std::string& bytes) {
        const std::string path = dir.File("header");
        fixtures::WriteBytes(path, bytes);
        QVRSReason why = QVRS_NoReason;
        std::string detail;
        const auto input = qvrs::Input::Open(path, &why, &detail);
        EXPECT_NE(input, nullptr);
        return input ? qvrs::LookAt(*input) : qvrs::Look{};
    }
};

TEST_F(ClaimsTest, EachFormatClaimsWhatItsDecoderWouldHold) {
    using namespace handmade;
    using handmade::ByteWriter;
    struct Case {
        const char* what;
        std::string bytes;
        const char* format;  // its id, null for none the registry knows
        bool overBudget;
        bool implausible;
        bool unsupported;
        bool malformed = false;
    };
    const std::string still = fixtures::ReadBytes(
        Make("still.webp", fixtures::Describe("WEBP", 3, 7, 5, {"LOSSLESS=YES"})));
    // A chunk before the image data whose length runs past the file: libpng
    // would allocate it whole. Past IDAT, a short file is damage, not a claim.
    const std::string ihdr = PngHeader(64, 64, 8, 2, false).substr(0, 33);
    const auto chunk = [](std::uint32_t length, const char* type) {
        ByteWriter w;
        return w.Be(length, 4).Text(type).s;
    };
    const std::string hugeText = ihdr + chunk(0x7FFFFFFF, "tEXt") + "abc";
    const std::string cutData = ihdr + chunk(3, "tEXt") + "abc" + std::string(4, '\0') +
                                chunk(100000, "IDAT") + std::string(50, '\0');
    // A progressive frame found past a fill byte, or past many segments.
    const std::string progressive = ProgressiveJpeg(30000, 30000);
    const std::string filled = progressive.substr(0, 2) + "\xFF" + progressive.substr(2);
    const std::string extraneous = progressive.substr(0, 2) + "junk\xFF" + progressive.substr(2);
    std::string segments = progressive.substr(0, 2);
    for (int i = 0; i < 2000; ++i) {
        segments += std::string("\xFF\xFE\x00\x02", 4);
    }
    segments += progressive.substr(2);
    // 2000 x 2000 claimed over the data of 64 x 64 and 200 kB of comments: the
    // file could hold that many, its coded data cannot.
    const auto padded = [](bool scanEach) {
        return ClaimingJpeg(FlatJpeg(64, 64, 0x11, scanEach, 200000), 2000, 2000);
    };
    // The frame header of a sequential JPEG turned into a lossless one's.
    std::string lossless = FlatJpeg(64, 64, 0x11, false);
    lossless[lossless.find("\xFF\xC0") + 1] = '\xC3';
    // An uncompressed TIFF with no byte counts (the tag made a private
    // one): libtiff takes each strip for whole. Claiming 4.4 million rows
    // in a few hundred bytes, or its pixels right behind its header.
    const auto withoutCounts = [](std::uint32_t height, bool data) {
        HandTiff t;
        t.height = height;
        t.stripOffset = data ? 0 : 300000000u;
        if (data) {
            t.data.assign(std::size_t{29} * height * 3, '\x40');
        }
        std::string bytes = t.Bytes();
        const std::size_t countsTag = 10 + 8 * 12;  // the ninth entry's id
        EXPECT_EQ(static_cast<unsigned char>(bytes[countsTag]), 279u & 0xFF);
        bytes[countsTag] = '\xE8';
        bytes[countsTag + 1] = '\xFD';
        return bytes;
    };
    // Deflate CMYK of 256 x 536,871,168 (550 GB) in one strip of 30 bytes,
    // or in two, the second left out as a sparse file leaves it; of 256 x
    // 1000 in 1000 bytes.
    const std::string beyondRatio = ClaimingTiff(256, 536871168, 4, 8, 0, 30);
    const std::string withinRatio = ClaimingTiff(256, 1000, 4, 8, 0, 1000);
    const std::string sparse = [] {
        HandTiff t;
        t.width = 256;
        t.height = 536871168;
        t.samples = 4;
        t.photometric = 5;
        t.compression = 8;
        // The tables right behind the header, the one strip behind them.
        const std::uint32_t header = 122;
        ByteWriter tables;
        tables.Le(header + 16, 4).Le(0, 4).Le(30, 4).Le(0, 4);
        t.rowsPerStrip = t.height / 2 + 1;
        t.stripOffset = header;
        t.stripBytes = header + 8;
        t.data = tables.s + std::string(30, '\x5A');
        return t.Bytes();
    }();
    // A strip a row of 100 million rows, neither table in the file.
    const std::string listedPastEnd = ClaimingTiff(8, 100000000, 1, 1, 1, 0);
    const Case cases[] = {
        {"PNG, row by row", PngHeader(64, 64, 8, 2, false), "PNG", false, false, false},
        {"PNG beyond deflate's ratio", PngHeader(10000, 10000, 8, 2, false), "PNG", false, true,
         false},
        {"interlaced PNG, held whole", PngHeader(10000, 10000, 16, 6, true), "PNG", true, true,
         false},
        {"WebP, decoded whole", WebpLossless(16000, 16000), "WEBP", true, false, false},
        {"small WebP", still, "WEBP", false, false, false},
        {"animated WebP", AnimatedWebp(still, 7, 5), "WEBP", false, false, false},
        {"animated WebP, a huge canvas", AnimatedWebp(still, 16000, 16000), "WEBP", true, false,
         false},
        {"JPEG 2000, one small tile", J2k(1024, 1024, 1024, 1024), "JP2OpenJPEG", false, false,
         false},
        {"JPEG 2000, one huge tile", J2k(8000, 8000, 8000, 8000), "JP2OpenJPEG", true, false,
         false},
        {"JPEG 2000, more tiles than bytes", J2k(4096, 4096, 16, 16), "JP2OpenJPEG", false, true,
         false},
        {"progressive JPEG's coefficients", ProgressiveJpeg(30000, 30000), "JPEG", true, true,
         false},
        {"progressive JPEG, small", ProgressiveJpeg(640, 480), "JPEG", false, false, false},
        {"GIF frames", Gif(7, 5, 3), "GIF", false, false, false},
        {"RLE BMP, decoded whole", Bmp(20000, 20000, 1, ""), "BMP", true, true, false},
        {"RLE BMP, vast and almost unset", Bmp(8000, 8000, 1, Rle8(300, 2)), "BMP", false, true,
         false},
        {"RLE BMP, small", Bmp(512, 512, 1, Rle8(512, 512)), "BMP", false, false, false},
        {"BMP rows beyond the file", Bmp(2000, 2000, 0, ""), "BMP", false, true, false},
        {"TIFF beyond its file", HugeTiff(), "GTiff", false, true, false},
        {"TIFF beyond its file, no byte counts", withoutCounts(4456453, false), "GTiff", false,
         true, false},
        {"TIFF of no byte counts, its pixels there", withoutCounts(23, true), "GTiff", false, false,
         false},
        {"deflate TIFF beyond deflate's ratio", beyondRatio, "GTiff", false, true, false},
        {"deflate TIFF within it", withinRatio, "GTiff", false, false, false},
        {"sparse deflate TIFF", sparse, "GTiff", false, false, false},
        {"TIFF strip tables past the file's end", listedPastEnd, "GTiff", false, true, false},
        {"text", "not an image at all\n", nullptr, false, false, false},
        {"PNG chunk claiming 2 GiB", hugeText, "PNG", false, false, false, true},
        {"PNG cut inside its data", cutData, "PNG", false, false, false, false},
        {"progressive JPEG after a fill byte", filled, "JPEG", true, true, false},
        {"progressive JPEG after extraneous bytes", extraneous, "JPEG", true, true, false},
        {"progressive JPEG after 2000 segments", segments, "JPEG", true, true, false},
        {"sequential JPEG, one scan", FlatJpeg(9300, 9300, 0x11, false), "JPEG", false, false,
         false},
        {"sequential JPEG, a scan a component", FlatJpeg(9300, 9300, 0x11, true), "JPEG", true,
         false, false},
        {"sequential JPEG, a scan a component, 4:2:0", FlatJpeg(9300, 9300, 0x22, true), "JPEG",
         false, false, false},
        {"JPEG 2000, a code-block a sample", J2k(4096, 4096, 4096, 4096, J2kCod(0, 2, 0, 1)),
         "JP2OpenJPEG", true, false, false},
        {"JPEG 2000, one tile of 64 x 64 code-blocks",
         J2k(4096, 4096, 4096, 4096, J2kCod(5, 6, -1, 1)), "JP2OpenJPEG", false, false, false},
        {"JPEG 2000, tiny code-blocks in a tile-part",
         J2k(4096, 4096, 4096, 4096, J2kCod(5, 6, -1, 1), J2kCod(0, 2, 0, 1)), "JP2OpenJPEG", true,
         false, false},
        {"JPEG 2000, 65535 layers of small precincts",
         J2k(4096, 4096, 4096, 4096, J2kCod(5, 6, 4, 65535)), "JP2OpenJPEG", true, false, false},
        {"GIF of 70000 frames", Gif(1, 1, 70000), "GIF", true, false, false},
        {"GIF comment of 5 million sub-blocks", GifWithComment(7, 5, 1, 5000000), "GIF", true,
         false, false},
        {"GIF of 3 frames with comments", GifWithComment(7, 5, 3, 100), "GIF", false, false, false},
        {"GIF screen over one pixel", GifOnScreen(65535, 65535, 0, {{0, 0, 1, 1}}), "GIF", false,
         true, false},
        {"GIF screen of 4096 x 4096 over one pixel", GifOnScreen(4096, 4096, 0, {{0, 0, 1, 1}}),
         "GIF", false, false, false},
        {"JPEG padded with comments", padded(false), "JPEG", false, true, false},
        {"lossless JPEG", lossless, "JPEG", false, false, true},
        {"JPEG padded between scans", padded(true), "JPEG", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qvrs::Look look = LookOf(c.bytes);
        EXPECT_STREQ(look.format != nullptr ? look.format->id() : nullptr, c.format);
        EXPECT_EQ(look.claim.heldBytes > static_cast<double>(qvrs::kDecoderBudget), c.overBudget)
            << look.claim.heldBytes;
        EXPECT_EQ(look.claim.implausible, c.implausible);
        EXPECT_EQ(look.claim.unsupported != nullptr, c.unsupported);
        if (c.format == nullptr ||
            std::string(c.format) != "JP2OpenJPEG") {  // the hand-made codestreams end early
            EXPECT_EQ(look.claim.malformed, c.malformed);
        }
    }
}

TEST_F(ClaimsTest, TheBmpAndGifHeadersParsedOnceAreHandedOn) {
    const qvrs::Look gif =
        LookOf(handmade::GifOnScreen(40, 30, 5, {{3, 4, 10, 8}, {0, 0, 40, 30}}));
    const qvrs::GifScreen* screen = gif.StateAs<qvrs::GifScreen>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->width, 40);
    EXPECT_EQ(screen->height, 30);
    EXPECT_EQ(screen->left, 3);
    EXPECT_EQ(screen->top, 4);
    EXPECT_EQ(screen->frameWidth, 10);
    EXPECT_EQ(screen->frameHeight, 8);
    EXPECT_EQ(screen->framePixels, 10 * 8 + 40 * 30);
    EXPECT_EQ(screen->frames, 2);

    handmade::BmpKind kind;
    kind.w = 9;
    kind.h = 4;
    kind.bits = 8;
    kind.topDown = true;
    const qvrs::Look bmp = LookOf(handmade::BmpOf(kind, [](int x, int) { return 1u * x; }));
    const qvrs::BmpLayout* layout = bmp.StateAs<qvrs::BmpLayout>();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->width, 9);
    EXPECT_EQ(layout->height, 4);
    EXPECT_TRUE(layout->topDown);
    EXPECT_EQ(layout->stride, 12u);
    EXPECT_EQ(layout->palette.size(), 256u);
}

}  // namespace
