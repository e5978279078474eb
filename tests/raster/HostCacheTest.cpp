// A host that sized GDAL's cache before the first rsmRegister keeps its size,
// through opening, reading and closing datasets, which grow and give back a
// cache the library sized.
#include <gdal.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qvRsImgIOMinDep.h"

TEST(HostCache, ChosenSizeIsKept) {
    constexpr std::int64_t kChosen = std::int64_t{300} << 20;
    GDALSetCacheMax64(kChosen);
    rsmRegister();
    EXPECT_EQ(GDALGetCacheMax64(), kChosen);

    // A tiled TIFF, whose open would add its block rows' share to a cache
    // the library sized.
    GDALAllRegister();
    const std::string path = ::testing::TempDir() + "host-cache-tiles.tif";
    const char* options[] = {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", nullptr};
    GDALDatasetH made = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 640, 320, 3,
                                   GDT_Byte, const_cast<char**>(options));
    ASSERT_NE(made, nullptr);
    GDALClose(made);
    void* dataset = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(dataset, nullptr) << rsmGetLastReasonDetail();
    EXPECT_EQ(GDALGetCacheMax64(), kChosen);
    std::vector<std::uint8_t> row(640);
    for (int y = 0; y < 320; y += 7) {
        ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(dataset, 1), QVRS_Read, 0, y, 640, 1, row.data(),
                              640, 1, QVRS_Byte, 0, 0),
                  1);
    }
    rsmClose(dataset);
    EXPECT_EQ(GDALGetCacheMax64(), kChosen);
    std::remove(path.c_str());
}
