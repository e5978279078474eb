// A host that sized GDAL's cache before the first rsmRegister keeps its size.
#include <gdal.h>
#include <gtest/gtest.h>

#include "qvRsImgIOMinDep.h"

TEST(HostCache, ChosenSizeIsKept) {
    GDALSetCacheMax64(std::int64_t{300} << 20);
    rsmRegister();
    EXPECT_EQ(GDALGetCacheMax64(), std::int64_t{300} << 20);
}
