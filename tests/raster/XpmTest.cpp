// The XPM reader through the raster library: every way a colour is written,
// any number of characters a pixel, comments between strings, more colours
// than a palette holds, a file cut short, and headers claiming more than
// the file holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FileTest.h"
#include "Fixtures.h"
#include "Opened.h"
#include "qvRsImgIOMinDep.h"

namespace {

// Each test writes XPM text into the folder inherited from FileTest and compares what the library
// reads with colours worked out beforehand.
class XpmTest : public FileTest {
  protected:
    // Every pixel of the file as 0xRRGGBB, through its table or its bands.
    std::vector<std::uint32_t> Pixels(const std::string& text, int* bands) {
        // The name is the same on every call, so a later call in one test overwrites the picture
        // of the earlier one.
        const std::string path = dir.File("image.xpm");
        fixtures::WriteBytes(path, text);
        Opened ds(path);
        // EXPECT and a plain return, since gtest's ASSERT macros cannot be used in a function that
        // returns a value. On this path `*bands` is never set, which is why callers start it at a
        // known number.
        EXPECT_NE(ds.handle, nullptr) << rsmGetLastReasonDetail();
        if (ds.handle == nullptr) {
            return {};
        }
        const int w = rsmGetRasterXSize(ds.handle), h = rsmGetRasterYSize(ds.handle);
        *bands = rsmGetRasterCount(ds.handle);
        // One whole plane of w * h bytes follows another, so the green of pixel i is looked for at
        // plane + i.
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(w * h * *bands));
        EXPECT_EQ(rsmDatasetRasterIO(ds.handle, QVRS_Read, 0, 0, w, h, samples.data(), w, h,
                                     QVRS_Byte, *bands, nullptr, 0, 0, 0),
                  1);
        std::vector<std::uint32_t> pixels;
        void* table = rsmGetDatasetColorTable(ds.handle);
        const std::size_t plane = static_cast<std::size_t>(w * h);
        for (std::size_t i = 0; i < plane; ++i) {
            // With one band a sample is an index into the colour table; otherwise the samples are
            // the colour itself, and at least three bands are needed.
            if (*bands == 1) {
                QVRSColorEntry e{};
                EXPECT_EQ(rsmGetColorEntryAsRGB(table, samples[i], &e), 1);
                pixels.push_back(static_cast<std::uint32_t>(e.c1 << 16 | e.c2 << 8 | e.c3));
            } else {
                pixels.push_back(static_cast<std::uint32_t>(
                    samples[i] << 16 | samples[plane + i] << 8 | samples[2 * plane + i]));
            }
        }
        return pixels;
    }
};

TEST_F(XpmTest, EveryWayOfWritingAColourDraws) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint32_t> expected;  // row by row
    };
    // The header gives width, height, colours and characters a pixel: "4 2 4 1" is 4 by 2 with
    // four one-character keys, the first of them a space. Short hex digits are doubled (#F0A is
    // FF00AA) and long ones keep their high byte (FFFF80000000 is FF8000). A `c` colour wins over
    // `g4`, while `m` serves when it stands alone. Unknown symbolic names come out black.
    const Case cases[] = {
        {"one character a pixel, names, comments",
         "/* XPM */\nstatic char *x[] = {\n/* values */ \"4 2 4 1\",\n"
         "\"  c None\", /* transparent */ \". c #10A0FF\",\n"
         "\"X c Light Grey\", // spaces and case in a name\n\"o c gray50\",\n"
         "\" .Xo\",\n\"o?. \"};\n",  // '?' is no colour's: the first colour
         {0x000000, 0x10A0FF, 0xD3D3D3, 0x7F7F7F, 0x7F7F7F, 0x000000, 0x10A0FF, 0x000000}},
        {"two characters a pixel, every hex width, other visuals",
         "/* XPM */\n\"3 1 3 2\",\n\"aa c #F0A\",\n\"bb s edge m white\",\n"
         "\"cc g4 black c #FFFF80000000\",\n\"aabbcc\"\n",
         {0xFF00AA, 0xFFFFFF, 0xFF8000}},
        {"three characters a pixel, X11 names",
         "/* XPM */\n\"2 1 2 3\",\n\"a-b c DarkSlateGray\",\n\"x%y c green\",\n\"x%ya-b\"\n",
         {0x00FF00, 0x2F4F4F}},
        {"a symbolic name alone, as viewers take it",
         "/* XPM */\n\"2 1 2 1\",\n\"a s DarkSlateGray\",\n\"b s no such colour\",\n\"ab\"\n",
         {0x2F4F4F, 0x000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero is no valid count, so a file that fails to open also fails the band check below.
        int bands = 0;
        EXPECT_EQ(Pixels(c.text, &bands), c.expected);
        EXPECT_EQ(bands, 1);
    }
}

// 300 colours do not fit the 256 values of a byte index, so the reader has to give three bands
// instead of a table.
TEST_F(XpmTest, MoreColoursThanAPaletteHoldsDrawAsRgb) {
    std::string text = "/* XPM */\n\"300 1 300 2\",\n";
    std::string row;
    std::vector<std::uint32_t> expected;
    for (int i = 0; i < 300; ++i) {
        // Two letters number the colours in base 26: 0 is "Aa", 27 is "Bb" and 299 is "Ln", so no
        // key occurs twice.
        const std::string key{static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26)};
        char colour[8];
        // Red and green repeat after 256 colours, but blue keeps them apart: 0 gives 00FF00 and
        // 256 gives 00FF80. All three values stay below 256, so the text fills the eight bytes
        // exactly, with its terminator.
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X", i % 256, 255 - i % 256, i / 2);
        text += "\"" + key + " c " + colour + "\",\n";
        row += key;
        expected.push_back(
            static_cast<std::uint32_t>((i % 256) << 16 | (255 - i % 256) << 8 | i / 2));
    }
    int bands = 0;
    EXPECT_EQ(Pixels(text + "\"" + row + "\"\n", &bands), expected);
    EXPECT_EQ(bands, 3);
}

TEST_F(XpmTest, RowsMissingAtTheEndFailAndClaimsBeyondTheFileAreRefused) {
    const std::string path = dir.File("cut.xpm");
    // Three rows are promised, but the second stops after one of its two characters and the third
    // is absent.
    fixtures::WriteBytes(path, "/* XPM */\n\"2 3 1 1\",\n\"a c red\",\n\"aa\",\n\"a");
    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr);
    void* band = rsmGetRasterBand(ds.handle, 1);
    std::vector<std::uint8_t> row(2);
    // Rows are read one at a time to show that the whole first row is still delivered, and that
    // only the cut and the absent one fail.
    EXPECT_EQ(rsmRasterIO(band, QVRS_Read, 0, 0, 2, 1, row.data(), 2, 1, QVRS_Byte, 0, 0), 1);
    EXPECT_EQ(rsmRasterIO(band, QVRS_Read, 0, 1, 2, 1, row.data(), 2, 1, QVRS_Byte, 0, 0), 0);
    EXPECT_EQ(rsmRasterIO(band, QVRS_Read, 0, 2, 2, 1, row.data(), 2, 1, QVRS_Byte, 0, 0), 0);

    // The first header claims 9,000,000 pixels and the second 100,000 colours, each backed by a
    // few bytes. Both must be refused on opening, before any read.
    for (const char* text : {"/* XPM */\n\"3000 3000 1 1\",\n\"a c red\",\n\"aaaa\"\n",
                             "/* XPM */\n\"1 1 100000 1\",\n\"a c red\",\n\"a\"\n"}) {
        const std::string claims = dir.File("claims.xpm");
        fixtures::WriteBytes(claims, text);
        Opened refused(claims);
        EXPECT_EQ(refused.handle, nullptr) << text;
        EXPECT_EQ(rsmGetLastReason(), QVRS_Implausible) << text;
    }
}

}  // namespace
