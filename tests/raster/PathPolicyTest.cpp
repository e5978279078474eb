#include "PathPolicy.h"

#include <gtest/gtest.h>

namespace {

TEST(PathPolicy, RefusesNamesThatReachBeyondLocalFiles) {
    const char* refused[] = {
        "",
        "/vsicurl/http://example.invalid/a.tif",
        "/vsistdin/",
        "/vsizip/archive.zip/a.tif",
        "/VSIMEM/a.tif",
        "\\vsimem\\a.tif",
        "PG:dbname=x",
        "WMS:http://example.invalid",
        "GTIFF_RAW:/tmp/a.tif",
        "MEM:::DATAPOINTER=0x1234,PIXELS=1,LINES=1",
        "http://example.invalid/a.png",
        "file:///etc/passwd",
        "<VRTDataset rasterXSize=\"1\" rasterYSize=\"1\"/>",
        "  <GDAL_WMS/>",
    };
    for (const char* path : refused) {
        EXPECT_FALSE(qvrs::IsLocalFilePath(path)) << path;
    }
    EXPECT_FALSE(qvrs::IsLocalFilePath(nullptr));
}

TEST(PathPolicy, AcceptsOrdinaryPaths) {
    const char* accepted[] = {
        "/tmp/a.png",   "a.png",       "C:\\images\\a.tif", "C:a.tif", "./name:with:colons.png",
        "dir/PG:x.tif", "../up/a.jpg", "/data/vsi/a.tif",
    };
    for (const char* path : accepted) {
        EXPECT_TRUE(qvrs::IsLocalFilePath(path)) << path;
    }
}

}  // namespace
