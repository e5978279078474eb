// The PNM reader through the raster library: plain rows read in any order,
// a plain file cut short failing from its first missing row, headers that
// claim more than the file holds refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FileTest.h"
#include "Fixtures.h"
#include "Opened.h"
#include "qvRsImgIOMinDep.h"

namespace {

class PnmTest : public FileTest {};

// A plain greymap of 4 x 5 whose row y holds y*10 + x, maxval 255.
std::string PlainGrey() {
    std::string bytes = "P2\n# rows\n4 5\n255\n";
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 4; ++x) {
            bytes += std::to_string(y * 10 + x) + (x == 3 ? "\n" : "  ");
        }
    }
    return bytes;
}

TEST_F(PnmTest, PlainRowsAreReadInAnyOrder) {
    const std::string path = dir.File("grey.pgm");
    fixtures::WriteBytes(path, PlainGrey());
    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr);
    void* band = rsmGetRasterBand(ds.handle, 1);
    for (int y : {3, 0, 4, 4, 1, 2, 0}) {
        std::vector<std::uint8_t> row(4, 0xEE);
        ASSERT_EQ(rsmRasterIO(band, QVRS_Read, 0, y, 4, 1, row.data(), 4, 1, QVRS_Byte, 0, 0), 1);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(row[static_cast<std::size_t>(x)], y * 10 + x) << x << "," << y;
        }
    }
}

// A plain file cut short (binary rows past the end are refused at open).
TEST_F(PnmTest, APlainFileCutShortFailsFromItsFirstMissingRow) {
    const std::string whole = PlainGrey();
    const std::string path = dir.File("cut.pgm");
    fixtures::WriteBytes(path, whole.substr(0, whole.find("30")));  // rows 0 to 2
    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr);
    void* band = rsmGetRasterBand(ds.handle, 1);
    std::vector<std::uint8_t> row(4);
    EXPECT_EQ(rsmRasterIO(band, QVRS_Read, 0, 2, 4, 1, row.data(), 4, 1, QVRS_Byte, 0, 0), 1);
    EXPECT_EQ(row[3], 23);
    EXPECT_EQ(rsmRasterIO(band, QVRS_Read, 0, 3, 4, 1, row.data(), 4, 1, QVRS_Byte, 0, 0), 0);
    EXPECT_EQ(rsmGetLastReason(), QVRS_ReadFailed);
    EXPECT_EQ(rsmRasterIO(band, QVRS_Read, 0, 0, 4, 1, row.data(), 4, 1, QVRS_Byte, 0, 0), 1);
    EXPECT_EQ(row[1], 1);
}

TEST_F(PnmTest, HeadersClaimingMoreThanTheFileAreRefused) {
    const std::string cases[] = {
        "P1\n100000 100000\n0101",                      // a digit a pixel
        "P3\n10000 10000 255\n1 2 3 4 5 6",             // a number and a space a sample
        "P4\n800000 800000\n" + std::string(64, '\0'),  // packed rows past the end
        "P7\nWIDTH 90000\nHEIGHT 90000\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
    };
    for (const std::string& bytes : cases) {
        const std::string path = dir.File("claims.pnm");
        fixtures::WriteBytes(path, bytes);
        Opened ds(path);
        EXPECT_EQ(ds.handle, nullptr) << bytes.substr(0, 20);
        EXPECT_EQ(rsmGetLastReason(), QVRS_Implausible) << bytes.substr(0, 20);
    }
}

}  // namespace
