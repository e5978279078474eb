// A test that writes its image files into a folder of its own.
#ifndef READIMAGE_TESTS_SUPPORT_FILETEST_H
#define READIMAGE_TESTS_SUPPORT_FILETEST_H

#include <gtest/gtest.h>

#include <string>

#include "Fixtures.h"

class FileTest : public ::testing::Test {
  protected:
    // Writes `spec` as `name` in the test's folder and answers its path.
    std::string Make(const std::string& name, const fixtures::ImageSpec& spec) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(fixtures::Write(path, spec)) << name;
        return path;
    }

    fixtures::TempDir dir;
};

#endif
