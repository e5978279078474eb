// What the rsm* interface promises, checked the same way against each
// library that offers it: the real one over GDAL and the fake that the
// module's unit tests draw from. A fake that strayed from the promise
// would let those tests pass on behaviour the real library never has.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "qvRsImgIOMinDep.h"

namespace {

// The sides differ, so a library that swapped width and height would fail the size checks. The
// part of a row read further down, columns 5 to 8 of row 2, lies inside 11 x 7.
constexpr int kW = 11;
constexpr int kH = 7;

// Registration is repeated before each test, so a library has to bear several rsmRegister calls in
// one process.
class RsmContract : public ::testing::Test {
  protected:
    void SetUp() override { rsmRegister(); }
};

TEST_F(RsmContract, NullHandlesAreRefusedNeverFollowed) {
    // Nothing is returned to check here: getting past the call is the test.
    rsmClose(nullptr);
    EXPECT_EQ(rsmGetRasterXSize(nullptr), 0);
    EXPECT_EQ(rsmGetRasterYSize(nullptr), 0);
    EXPECT_EQ(rsmGetRasterCount(nullptr), 0);
    EXPECT_EQ(rsmGetDatasetType(nullptr), QVRS_Unknown);
    EXPECT_EQ(rsmGetSampleBits(nullptr), 0);
    QVRSFileFacts facts;
    EXPECT_EQ(rsmGetFileFacts(nullptr, &facts), 0);
    EXPECT_EQ(rsmGetDatasetColorTable(nullptr), nullptr);
    EXPECT_EQ(rsmGetRasterBand(nullptr, 1), nullptr);
    // Starts nonzero, so the zeros found afterwards show that the refused call cleared the entry
    // rather than leaving it alone.
    QVRSColorEntry entry{1, 2, 3, 4};
    EXPECT_EQ(rsmGetColorEntryAsRGB(nullptr, 0, &entry), 0);
    // The OR is 0 only when all four components are 0.
    EXPECT_EQ(entry.c1 | entry.c2 | entry.c3 | entry.c4, 0);
    std::vector<std::uint8_t> row(kW, 9);
    EXPECT_EQ(rsmRasterIO(nullptr, QVRS_Read, 0, 0, kW, 1, row.data(), kW, 1, QVRS_Byte, 0, 0), 0);
    EXPECT_EQ(rsmDatasetRasterIO(nullptr, QVRS_Read, 0, 0, kW, 1, row.data(), kW, 1, QVRS_Byte, 1,
                                 nullptr, 0, 0, 0),
              0);
    EXPECT_NE(rsmGetFormats(), nullptr);
}

// Each format rsmGetFormats names is described, in the same order, every
// field given; none past the last.
TEST_F(RsmContract, EveryListedFormatIsDescribed) {
    // The ids are split at whitespace, and index advances once for each id read, which ties the
    // list's order to that of rsmGetFormatInfo.
    std::istringstream ids(rsmGetFormats());
    int index = 0;
    for (std::string id; ids >> id; ++index) {
        const QVRSFormatInfo* info = rsmGetFormatInfo(index);
        ASSERT_NE(info, nullptr) << id;
        EXPECT_EQ(info->id, id);
        // A null has to stop the test here, since building a std::string from one is undefined.
        ASSERT_NE(info->name, nullptr);
        EXPECT_NE(std::string(info->name), "") << id;
        ASSERT_NE(info->extensions, nullptr);
        EXPECT_NE(std::string(info->extensions), "") << id;
        // Unlike the name and extensions, the driver may be an empty string; only null fails.
        EXPECT_NE(info->gdalDriver, nullptr) << id;
    }
    EXPECT_GT(index, 0);
    // After the loop index equals the number of ids, so this asks for the first place past the
    // end.
    EXPECT_EQ(rsmGetFormatInfo(index), nullptr);
    EXPECT_EQ(rsmGetFormatInfo(-1), nullptr);
}

TEST_F(RsmContract, OnlyReadingIsOffered) {
    const std::string path = conformance::MakeRgb(kW, kH);
    // The path is one that opens read-only below, so the refusal comes from the mode alone. The
    // reason is read before the next rsmOpen, which sets its own.
    EXPECT_EQ(rsmOpen(path.c_str(), QVRS_Update, nullptr), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_BadArgument);
    EXPECT_EQ(rsmOpen(conformance::Missing().c_str(), QVRS_ReadOnly, nullptr), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_NotFound);

    void* dataset = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(dataset, nullptr);
    std::vector<std::uint8_t> row(kW);
    EXPECT_EQ(rsmRasterIO(rsmGetRasterBand(dataset, 1), QVRS_Write, 0, 0, kW, 1, row.data(), kW, 1,
                          QVRS_Byte, 0, 0),
              0);
    EXPECT_EQ(rsmDatasetRasterIO(dataset, QVRS_Write, 0, 0, kW, 1, row.data(), kW, 1, QVRS_Byte, 1,
                                 nullptr, 0, 0, 0),
              0);
    // The band and window are good and the mode is reading, so the null buffer alone is what gets
    // refused.
    EXPECT_EQ(rsmRasterIO(rsmGetRasterBand(dataset, 1), QVRS_Read, 0, 0, kW, 1, nullptr, kW, 1,
                          QVRS_Byte, 0, 0),
              0);
    rsmClose(dataset);
}

TEST_F(RsmContract, AnImageHasItsSizeBandsTypeAndRowsWithTheCallersSpacing) {
    const std::string path = conformance::MakeRgb(kW, kH);
    void* dataset = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(rsmGetRasterXSize(dataset), kW);
    EXPECT_EQ(rsmGetRasterYSize(dataset), kH);
    ASSERT_EQ(rsmGetRasterCount(dataset), 3);
    EXPECT_EQ(rsmGetDatasetType(dataset), QVRS_Byte);
    // Bands count from 1: 0 and 4 are the nearest numbers outside 1 to 3.
    EXPECT_EQ(rsmGetRasterBand(dataset, 0), nullptr);
    EXPECT_EQ(rsmGetRasterBand(dataset, 4), nullptr);
    QVRSFileFacts facts{};
    EXPECT_EQ(rsmGetFileFacts(dataset, &facts), 1);
    EXPECT_EQ(rsmGetFileFacts(dataset, nullptr), 0);

    // One band, every other byte: the bytes between are the caller's.
    for (int y : {0, kH - 1, 3}) {
        // Rows are asked for as 0, 6, 3, so a library that can only move forward fails on the
        // last. With a pixel spacing of 2, column x lands at byte 2x: column 10 at byte 20, while
        // byte 21 keeps its 0xEE.
        std::vector<std::uint8_t> spaced(2 * kW, 0xEE);
        ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(dataset, 2), QVRS_Read, 0, y, kW, 1, spaced.data(),
                              kW, 1, QVRS_Byte, 2, 0),
                  1);
        for (int x = 0; x < kW; ++x) {
            EXPECT_EQ(spaced[2 * x], conformance::Sample(2, x, y)) << x << ", " << y;
            EXPECT_EQ(spaced[2 * x + 1], 0xEE);
        }
    }
    // Bands 3 and 1 of a part of a row, interleaved as pixels.
    int bands[] = {3, 1};
    std::vector<std::uint8_t> pixels(2 * 4);
    // Spacings are 2 bytes between pixels, 8 between lines and 1 between bands, and the bands
    // follow the order of the list. Column 5 therefore gives band 3 at byte 0 and band 1 at byte
    // 1; column 8 fills bytes 6 and 7.
    ASSERT_EQ(rsmDatasetRasterIO(dataset, QVRS_Read, 5, 2, 4, 1, pixels.data(), 4, 1, QVRS_Byte, 2,
                                 bands, 2, 8, 1),
              1);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(pixels[2 * x], conformance::Sample(3, 5 + x, 2));
        EXPECT_EQ(pixels[2 * x + 1], conformance::Sample(1, 5 + x, 2));
    }
    rsmClose(dataset);
}

TEST_F(RsmContract, ATablesEntriesAreRgbAndIndicesBeyondItAreZeros) {
    std::vector<QVRSColorEntry> expected;
    const std::string path = conformance::MakePalette(kW, kH, &expected);
    // Index 1 is read below, so the table needs two entries at least.
    ASSERT_GE(expected.size(), 2u);
    void* dataset = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(dataset, nullptr);
    ASSERT_EQ(rsmGetRasterCount(dataset), 1);
    void* table = rsmGetDatasetColorTable(dataset);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(rsmGetDatasetColorTable(dataset), table) << "the same table each time";
    // The first two entries and the last; in a table of two the last is simply index 1 again. The
    // fourth component is not compared.
    for (int i : {0, 1, static_cast<int>(expected.size()) - 1}) {
        QVRSColorEntry entry{};
        ASSERT_EQ(rsmGetColorEntryAsRGB(table, i, &entry), 1);
        const QVRSColorEntry& want = expected[static_cast<std::size_t>(i)];
        EXPECT_EQ(entry.c1, want.c1) << i;
        EXPECT_EQ(entry.c2, want.c2) << i;
        EXPECT_EQ(entry.c3, want.c3) << i;
    }
    // One below the table, the first index past its end, and one far beyond. The sevens must come
    // back as zeros along with the 0 result.
    for (int beyond : {-1, static_cast<int>(expected.size()), 1 << 20}) {
        QVRSColorEntry entry{7, 7, 7, 7};
        EXPECT_EQ(rsmGetColorEntryAsRGB(table, beyond, &entry), 0);
        EXPECT_EQ(entry.c1 | entry.c2 | entry.c3 | entry.c4, 0) << beyond;
    }
    // Index 0 is valid, so only the null entry can be the cause of this refusal.
    EXPECT_EQ(rsmGetColorEntryAsRGB(table, 0, nullptr), 0);
    // The table is used only while its dataset is open, and is not released separately.
    rsmClose(dataset);
}

}  // namespace
