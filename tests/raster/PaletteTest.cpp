// Colour tables that are not RGB are converted, or refused when they can't
// be converted faithfully; never read as if they were RGB.
#include <gdal.h>
#include <gtest/gtest.h>

#include <vector>

#include "ColourTables.h"

namespace {

// Owns one GDAL colour table for the length of a test: the constructor creates it in the given
// interpretation and the destructor destroys it, so a failed ASSERT that returns early still frees
// it.
struct Table {
    explicit Table(GDALPaletteInterp interp) : handle(GDALCreateColorTable(interp)) {}
    ~Table() { GDALDestroyColorTable(handle); }
    void Set(int i, short c1, short c2, short c3, short c4) {
        const GDALColorEntry e{c1, c2, c3, c4};
        GDALSetColorEntry(handle, i, &e);
    }
    GDALColorTableH handle;
};

TEST(Palette, GreyAndCmykTablesBecomeRgb) {
    Table grey(GPI_Gray);
    grey.Set(0, 0, 0, 0, 0);
    grey.Set(1, 77, 0, 0, 0);
    Table cmyk(GPI_CMYK);
    cmyk.Set(0, 0, 0, 0, 0);
    // Each ink and the black are taken from 255: 255-100-100 = 55, 255-50-100 = 105, 255-0-100 =
    // 155.
    cmyk.Set(1, 100, 50, 0, 100);
    // Here cyan and black add up to 300, more than 255, so red must stop at 0 instead of going
    // negative.
    cmyk.Set(2, 200, 10, 0, 100);
    std::vector<QVRSColorEntry> entries;

    ASSERT_TRUE(qvrs::ToRgbEntries(grey.handle, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].c1, 77);
    EXPECT_EQ(entries[1].c2, 77);
    EXPECT_EQ(entries[1].c3, 77);

    // The vector still holds the two grey entries; a size of 3 shows that the call replaces them.
    ASSERT_TRUE(qvrs::ToRgbEntries(cmyk.handle, entries));
    ASSERT_EQ(entries.size(), 3u);
    const short expected[3][3] = {{255, 255, 255}, {55, 105, 155}, {0, 145, 155}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].c1, expected[i][0]) << i;
        EXPECT_EQ(entries[i].c2, expected[i][1]) << i;
        EXPECT_EQ(entries[i].c3, expected[i][2]) << i;
    }
}

TEST(Palette, HlsTablesAreRefused) {
    Table hls(GPI_HLS);
    hls.Set(0, 10, 20, 30, 0);
    std::vector<QVRSColorEntry> entries;
    EXPECT_FALSE(qvrs::ToRgbEntries(hls.handle, entries));
}

}  // namespace
