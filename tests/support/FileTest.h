// A test that writes its image files into a folder of its own.
#ifndef READIMAGE_TESTS_SUPPORT_FILETEST_H
#define READIMAGE_TESTS_SUPPORT_FILETEST_H

#include <gtest/gtest.h>

#include <string>

#include "Fixtures.h"

class FileTest : public ::testing::Test {
  protected:
    // Writes `desc` as `name` in the test's folder and answers its path.
    std::string Make(const std::string& name, const fixtures::ImageDesc& desc) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(fixtures::Write(path, desc)) << name;
        return path;
    }

    fixtures::TempDir dir;
};

#endif
