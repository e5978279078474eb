// TIFF block rows held and read on the pool: every row in any order is the
// pattern the writer stored, and a damaged file fails where libtiff does.
#include <gdal.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Dataset.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "Opened.h"
#include "TiffRows.h"
#include "Workers.h"
#include "qvRsImgIOMinDep.h"

namespace {

namespace workers = qvrs::workers;

class TiffRowsTest : public FileTest {
  protected:
    void SetUp() override { rsmRegister(); }
    void TearDown() override { workers::SetCoresForTesting(0); }
};

struct Layout {
    const char* name;
    int width;
    int height;
    std::vector<std::string> options;
};

const Layout kLayouts[] = {
    {"tiles", 300, 70, {"TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"}},
    {"strips", 90, 200, {"BLOCKYSIZE=7", "COMPRESS=LZW"}},
};

bool ReadRow(void* dataset, int y, int width, std::vector<std::uint8_t>* row) {
    return rsmDatasetRasterIO(dataset, QVRS_Read, 0, y, width, 1, row->data(), width, 1, QVRS_Byte,
                              3, nullptr, 0, 0, 0) == 1;
}

TEST_F(TiffRowsTest, EveryRowInAnyOrderIsThePatternOnOneCoreOrMany) {
    for (const Layout& l : kLayouts) {
        const std::string path = Make(std::string(l.name) + ".tif",
                                      fixtures::Describe("GTiff", 3, l.width, l.height, l.options));
        for (int cores : {1, 4}) {
            SCOPED_TRACE(std::string(l.name) + " on " + std::to_string(cores) + " cores");
            workers::SetCoresForTesting(cores);
            Opened ds(path);
            ASSERT_NE(ds.handle, nullptr);
            ASSERT_NE(dynamic_cast<qvrs::BlockRows*>(
                          static_cast<qvrs::Dataset*>(ds.handle)->heldRows.get()),
                      nullptr)
                << "not read a block row at a time";
            std::vector<int> order;
            for (int y = 0; y < l.height; ++y) {
                order.push_back(y);
            }
            for (int y = l.height - 1; y >= 0; y -= 3) {
                order.push_back(y);
            }
            std::vector<std::uint8_t> row(static_cast<std::size_t>(l.width) * 3);
            for (int y : order) {
                ASSERT_TRUE(ReadRow(ds.handle, y, l.width, &row)) << y;
                for (int b = 0; b < 3; ++b) {
                    for (int x = 0; x < l.width; ++x) {
                        ASSERT_EQ(row[static_cast<std::size_t>(b) * l.width + x],
                                  fixtures::Pattern(b + 1, x, y))
                            << "band " << b + 1 << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}

TEST_F(TiffRowsTest, ADamagedFileFailsTheRowsLibtiffFails) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        const std::string whole =
            Make(std::string(l.name) + ".tif",
                 fixtures::Describe("GTiff", 3, l.width, l.height, l.options));
        const std::string bytes = fixtures::ReadBytes(whole);
        const std::string cut = dir.File(std::string("cut-") + l.name + ".tif");
        fixtures::WriteBytes(cut, bytes.substr(0, bytes.size() * 2 / 3));
        // libtiff's answer, row by row, through GDAL on its own.
        std::vector<bool> libtiffReads;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(l.width) * 3);
        {
            fixtures::CapturedOutput quiet;
            GDALDatasetH gdal = GDALOpen(cut.c_str(), GA_ReadOnly);
            ASSERT_NE(gdal, nullptr);
            for (int y = 0; y < l.height; ++y) {
                libtiffReads.push_back(GDALDatasetRasterIO(gdal, GF_Read, 0, y, l.width, 1,
                                                           row.data(), l.width, 1, GDT_Byte, 3,
                                                           nullptr, 0, 0, 0) == CE_None);
            }
            GDALClose(gdal);
        }
        workers::SetCoresForTesting(4);
        Opened ds(cut);
        ASSERT_NE(ds.handle, nullptr);
        int failed = 0;
        for (int y = 0; y < l.height; ++y) {
            const bool read = ReadRow(ds.handle, y, l.width, &row);
            EXPECT_EQ(read, libtiffReads[static_cast<std::size_t>(y)]) << y;
            failed += read ? 0 : 1;
        }
        EXPECT_GT(failed, 0);
    }
}

}  // namespace
