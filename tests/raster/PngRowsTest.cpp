// The PNG rows read here (ISA-L's inflate, our unfiltering) against libpng's
// decode of the same files, through GDAL: a second decoder.
#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Dataset.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "HandMade.h"
#include "Opened.h"
#include "qvRsImgIOMinDep.h"
#if defined(QVRS_HAVE_ISAL)
#include "PngRows.h"
#endif

namespace {

// Writes small PNGs of the listed colour types, depths and filters to one path, decodes each whole
// through fixtures::Read for the expected samples, and compares them a row at a time, first
// downwards and then with jumps. The last part damages a file and checks that reading stops at the
// same row as GDAL's. Since the cases share one path, the expected samples and the dataset are
// both taken after each write.
class PngRowsTest : public FileTest {
  protected:
    void SetUp() override { rsmRegister(); }
};

TEST_F(PngRowsTest, RowsAreLibpngsForEveryKindAndFilterInEveryOrder) {
    constexpr int kW = 67;
    constexpr int kH = 23;
    const std::string path = dir.File("kind.png");
    auto readRow = [](void* handle, int band, int y, std::vector<std::uint8_t>* row) {
        return rsmRasterIO(rsmGetRasterBand(handle, band), QVRS_Read, 0, y, kW, 1, row->data(), kW,
                           1, QVRS_Byte, 0, 0) == 1;
    };
    std::vector<std::uint8_t> row(kW);
    // 16-bit samples as the generator stored them; each is read as the
    // nearest of 256 levels.
    const auto wide = [](int band, int x, int y) {
        // The sum may pass 65535 and the cast wraps it: x 66, y 22, band 4 gives 183224, stored as
        // 52152.
        return static_cast<std::uint16_t>(x * 977 + y * 3163 + band * 12289);
    };
    // Palette images (type 3) appear at 8 bits only, as PNG allows them no 16-bit depth.
    const std::pair<int, int> kinds[] = {{0, 8},  {2, 8},  {3, 8},  {4, 8}, {6, 8},
                                         {0, 16}, {2, 16}, {4, 16}, {6, 16}};
    for (const auto& [type, bits] : kinds) {
        for (int filter : {0, 1, 2, 3, 4, -1}) {
            SCOPED_TRACE("colour type " + std::to_string(type) + ", " + std::to_string(bits) +
                         " bits, filter " + std::to_string(filter));
            handmade::PngKind kind;
            kind.colourType = type;
            kind.filter = filter;
            kind.chunk = 97;
            if (bits == 16) {
                kind.wide = wide;
            }
            ASSERT_TRUE(handmade::WritePng(path, kW, kH, kind));
            fixtures::Pixels expected = fixtures::Read(path);
            if (bits == 16) {
                // Rounding differs from keeping the high byte: 13266 (band 1, x 1, y 0) is 51.6
                // and becomes 52, where a shift would give 51. The bands count from 0 here and
                // from 1 in the generator.
                for (std::size_t b = 0; b < expected.samples.size(); ++b) {
                    for (int i = 0; i < kW * kH; ++i) {
                        expected.samples[b][static_cast<std::size_t>(i)] =
                            static_cast<std::uint8_t>(std::lround(
                                wide(static_cast<int>(b) + 1, i % kW, i / kW) * 255.0 / 65535));
                    }
                }
            }
            Opened ds(path);
            ASSERT_NE(ds.handle, nullptr);
            std::vector<int> order(kH);
            for (int y = 0; y < kH; ++y) {
                order[static_cast<std::size_t>(y)] = y;
            }
            // After the downward pass: the last row again, a step back, the first row, then a jump
            // ahead over rows 1 to 5.
            order.insert(order.end(), {kH - 1, 5, 0, 6});
#if defined(QVRS_HAVE_ISAL)
            // Served by the library's reader, not by GDAL after it failed.
            auto* rows = dynamic_cast<qvrs::PngRows*>(
                static_cast<qvrs::Dataset*>(ds.handle)->heldRows.get());
            ASSERT_NE(rows, nullptr);
            // Asks the rows directly, so a fallback inside rsmRasterIO cannot hide a row they fail
            // to give. Their bands count from 0.
            auto read = [&](int b, int y) { return rows->Read(b - 1, 0, y, kW, row.data(), 1); };
#else
            auto read = [&](int b, int y) { return readRow(ds.handle, b, y, &row); };
#endif
            for (int y : order) {
                for (int b = 1; b <= rsmGetRasterCount(ds.handle); ++b) {
                    ASSERT_TRUE(read(b, y)) << y;
                    const auto& want = expected.samples[static_cast<std::size_t>(b) - 1];
                    ASSERT_TRUE(std::equal(row.begin(), row.end(), want.begin() + y * kW))
                        << "row " << y << " band " << b;
                }
            }
        }
    }

    // One byte wrong in the middle of the image data.
    handmade::PngKind kind;
    kind.chunk = 97;
    ASSERT_TRUE(handmade::WritePng(path, kW, kH, kind));
    std::string bytes = fixtures::ReadBytes(path);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
    fixtures::WriteBytes(path, bytes);
    // kH stands for no bad row found, and also ends the loop once a row fails.
    int gdalFirstBad = kH;
    {
        fixtures::CapturedOutput quiet;
        GDALDatasetH gdal = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(gdal, nullptr);
        for (int y = 0; y < kH && gdalFirstBad == kH; ++y) {
            if (GDALRasterIO(GDALGetRasterBand(gdal, 1), GF_Read, 0, y, kW, 1, row.data(), kW, 1,
                             GDT_Byte, 0, 0) != CE_None) {
                gdalFirstBad = y;
            }
        }
        GDALClose(gdal);
    }
    // Without this, damage that neither reader noticed would leave both at kH and the final
    // comparison would pass having shown nothing.
    ASSERT_LT(gdalFirstBad, kH);
    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr);
    int firstBad = kH;
    for (int y = 0; y < kH && firstBad == kH; ++y) {
        // Goes through rsmRasterIO in both builds, so this checks what a caller sees.
        if (!readRow(ds.handle, 1, y, &row)) {
            firstBad = y;
        }
    }
    EXPECT_EQ(firstBad, gdalFirstBad);
}

}  // namespace
