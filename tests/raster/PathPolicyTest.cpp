/*
 * Checks which names count as paths of local files, by passing lists of strings to one predicate
 * and printing the string that was judged wrongly. The first two tests hold on every platform: one
 * lists names to refuse, the other paths to accept. A third is built on Windows alone, where
 * shares, devices and reserved names also have to be told from files on a drive.
 */
#include "PathPolicy.h"

#include <gtest/gtest.h>

namespace {

TEST(PathPolicy, RefusesNamesThatReachBeyondLocalFiles) {
    // Case, the kind of slash and leading spaces must not change the verdict, hence the
    // upper-case, backslash and indented forms.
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
    // A single letter before a colon is a drive, and a colon after a separator is part of a name,
    // so "dir/PG:x.tif" passes where "PG:dbname=x" does not.
    const char* accepted[] = {
        "/tmp/a.png",   "a.png",       "C:\\images\\a.tif", "C:a.tif", "./name:with:colons.png",
        "dir/PG:x.tif", "../up/a.jpg", "/data/vsi/a.tif",
    };
    for (const char* path : accepted) {
        EXPECT_TRUE(qvrs::IsLocalFilePath(path)) << path;
    }
}

#if defined(_WIN32)
// Two separators first reach shares and devices; a drive path behind the
// long-path or device prefix is still a file on a drive.
TEST(PathPolicy, RefusesSharesAndDevicesOnWindows) {
    // A reserved device name counts in any case, in any directory, after a drive and with an
    // extension, even with a space before the dot.
    const char* refused[] = {
        "\\\\server\\share\\a.tif",
        "//server/share/a.tif",
        "\\\\?\\UNC\\server\\share\\a.tif",
        "\\\\.\\pipe\\images",
        "\\\\?\\GLOBALROOT\\Device\\Null",
        "\\\\.\\C:",
        "\\/server/share",
        "\\\\?\\Volume{0}\\a.tif",
        "NUL",
        "con",
        "C:\\images\\aux.png",
        "dir/Com1.tif",
        "lpt9 .jpg",
        "CONOUT$",
        "C:nul",
    };
    for (const char* path : refused) {
        EXPECT_FALSE(qvrs::IsLocalFilePath(path)) << path;
    }
    // Near misses of the reserved names: the digit after com or lpt is a single one from 1 to 9,
    // so com10 and lpt0 are ordinary files.
    for (const char* path : {"\\\\?\\C:\\images\\a.tif", "\\\\.\\D:\\a.tif", "\\\\?\\c:/a.tif",
                             "console.png", "com10.tif", "lpt0.tif", "nul-ish.png"}) {
        EXPECT_TRUE(qvrs::IsLocalFilePath(path)) << path;
    }
}
#endif

}  // namespace
