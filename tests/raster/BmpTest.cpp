// The BMP reader on its own: layouts parsed from hand-made headers, rows
// against the pixels the writer stored, run lengths against their pattern.
#include "Bmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

}  // namespace
