// The BMP reader on its own: layouts parsed from hand-made headers, rows
// against the pixels the writer stored, run lengths against their pattern.
#include "Bmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FileTest.h"
#include "Fixtures.h"
#include "HandMade.h"

namespace {

using handmade::BmpKind;

std::uint32_t Stored(int x, int y) {
    return static_cast<std::uint32_t>((x * 3 + y * 5) % 2 == 0 ? 0x123456 * (x + 1) + y
                                                               : 0xFEDCBA - x * 0x010101 - y);
}

class BmpTest : public FileTest {
  protected:
    std::shared_ptr<qvrs::Input> Open(const std::string& bytes) {
        const std::string path = dir.File("reader.bmp");
        fixtures::WriteBytes(path, bytes);
        QVRSReason why = QVRS_NoReason;
        std::string detail;
        return qvrs::Input::Open(path, &why, &detail);
    }
};

TEST_F(BmpTest, RowsAreTheStoredPixelsForEveryHeaderDepthAndOrder) {
    struct Case {
        unsigned header;
        unsigned bits;
        bool topDown;
    };
    const Case cases[] = {{12, 8, false}, {40, 1, false},   {40, 2, true}, {40, 4, false},
                          {108, 8, true}, {124, 24, false}, {40, 24, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.header) + "-byte header, " + std::to_string(c.bits) +
                     " bits" + (c.topDown ? ", top-down" : ""));
        BmpKind kind;
        kind.w = 13;
        kind.h = 6;
        kind.header = c.header;
        kind.bits = c.bits;
        kind.topDown = c.topDown;
        const auto input = Open(handmade::BmpOf(kind, Stored));
        ASSERT_NE(input, nullptr);
        qvrs::BmpLayout layout;
        ASSERT_TRUE(qvrs::ReadBmpLayout(*input, &layout));
        EXPECT_EQ(layout.width, 13);
        EXPECT_EQ(layout.height, 6);
        EXPECT_EQ(layout.topDown, c.topDown);
        EXPECT_EQ(layout.indexed(), c.bits <= 8);
        qvrs::BmpRows rows(input, layout);
        for (int y : {0, 5, 2, 3}) {
            const std::uint8_t* row = rows.Row(y);
            ASSERT_NE(row, nullptr);
            for (int x = 0; x < 13; ++x) {
                const std::uint32_t v = Stored(x, y);
                if (c.bits <= 8) {
                    ASSERT_EQ(row[x], v & ((1u << c.bits) - 1)) << x << ", " << y;
                } else {
                    ASSERT_EQ(row[3 * x], (v >> 16) & 0xFF) << x << ", " << y;
                    ASSERT_EQ(row[3 * x + 1], (v >> 8) & 0xFF);
                    ASSERT_EQ(row[3 * x + 2], v & 0xFF);
                }
            }
        }
        EXPECT_EQ(rows.Row(6), nullptr);
    }
}

TEST_F(BmpTest, RunLengthsDecodeToTheirPatternEitherWayUpAndAShortFileFailsItsRows) {
    const auto input = Open(handmade::Bmp(300, 4, 1, handmade::Rle8(300, 4)));
    ASSERT_NE(input, nullptr);
    qvrs::BmpLayout layout;
    ASSERT_TRUE(qvrs::ReadBmpLayout(*input, &layout));
    std::vector<std::uint8_t> indices;
    ASSERT_TRUE(qvrs::DecodeRunLengths(*input, layout, &indices));
    ASSERT_EQ(indices.size(), 300u * 4);
    // Rle8 writes rows bottom first, runs of 255 at most, index (x + y) % 7
    // of each run's start.
    for (int y = 0; y < 4; ++y) {
        const int stored = 3 - y;
        for (int x = 0; x < 300; ++x) {
            ASSERT_EQ(indices[static_cast<std::size_t>(y) * 300 + x], (x / 255 * 255 + stored) % 7)
                << x << ", " << y;
        }
    }

    // Top-down (the format's rules leave it out, files have it): the
    // stream's first row is the top.
    const auto topDown = Open(handmade::Bmp(300, -4, 1, handmade::Rle8(300, 4)));
    ASSERT_NE(topDown, nullptr);
    ASSERT_TRUE(qvrs::ReadBmpLayout(*topDown, &layout));
    EXPECT_TRUE(layout.topDown);
    ASSERT_TRUE(qvrs::DecodeRunLengths(*topDown, layout, &indices));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 300; ++x) {
            ASSERT_EQ(indices[static_cast<std::size_t>(y) * 300 + x], (x / 255 * 255 + y) % 7)
                << x << ", " << y;
        }
    }

    BmpKind kind;
    kind.bits = 24;
    const std::string whole = handmade::BmpOf(kind, Stored);
    const auto cut = Open(whole.substr(0, whole.size() - 8));
    qvrs::BmpLayout cutLayout;
    ASSERT_TRUE(qvrs::ReadBmpLayout(*cut, &cutLayout));
    qvrs::BmpRows rows(cut, cutLayout);
    EXPECT_EQ(rows.Row(0), nullptr) << "the top row is stored last";
    EXPECT_NE(rows.Row(kind.h - 1), nullptr);
}

// OS/2 2.x's RLE24: runs of one colour (blue, green, red), absolute runs
// padded to 16-bit words, a delta and an early end of line leaving black,
// rows from the bottom. The same compression code in a Windows header is
// JPEG, left to GDAL.
TEST_F(BmpTest, Os2Rle24RunsDecodeToTheirColours) {
    const auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
        return out;
    };
    const char kStream[] =
        "\x02\x01\x02\x03"                                  // 2 of A (red 3, green 2, blue 1)
        "\x00\x03\x10\x11\x12\x20\x21\x22\x30\x31\x32\x00"  // P, Q, R, padded
        "\x00\x00"                                          // end of line
        "\x00\x02\x01\x00"                                  // one to the right
        "\x01\x40\x41\x42"                                  // 1 of B
        "\x00\x00"                                          // end of line
        "\x05\x50\x51\x52"                                  // 5 of C
        "\x00\x01";                                         // end of bitmap
    const std::string stream(kStream, sizeof kStream - 1);
    const auto bmp = [&](std::uint32_t infoSize) {
        const std::uint32_t offBits = 14 + infoSize;
        std::string b = "BM" + le(offBits + static_cast<std::uint32_t>(stream.size()), 4) +
                        le(0, 4) + le(offBits, 4);
        b += le(infoSize, 4) + le(5, 4) + le(3, 4) + le(1, 2) + le(24, 2) + le(4, 4) +
             le(static_cast<std::uint32_t>(stream.size()), 4);
        return b + std::string(14 + infoSize - b.size(), '\0') + stream;
    };
    const auto input = Open(bmp(64));
    ASSERT_NE(input, nullptr);
    qvrs::BmpLayout layout;
    ASSERT_TRUE(qvrs::ReadBmpLayout(*input, &layout));
    EXPECT_FALSE(layout.indexed());
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(qvrs::DecodeRunLengths(*input, layout, &pixels));
    // Red, green, blue a pixel, the top row first.
    const std::uint32_t a = 0x030201, b = 0x424140, c = 0x525150, p = 0x121110, q = 0x222120,
                        r = 0x323130;
    const std::uint32_t expected[3][5] = {{c, c, c, c, c}, {0, b, 0, 0, 0}, {a, a, p, q, r}};
    ASSERT_EQ(pixels.size(), 5u * 3 * 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t* px = &pixels[static_cast<std::size_t>(y * 5 + x) * 3];
            const std::uint32_t got = static_cast<std::uint32_t>(px[0] << 16 | px[1] << 8 | px[2]);
            EXPECT_EQ(got, expected[y][x]) << x << ", " << y;
        }
    }
    const auto windows = Open(bmp(40));
    EXPECT_FALSE(qvrs::ReadBmpLayout(*windows, &layout));
}

}  // namespace
