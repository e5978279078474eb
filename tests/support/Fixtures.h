// Real image files for tests, made on the spot with GDAL in a temporary
// folder that goes away with the fixture.
#ifndef READIMAGE_TESTS_SUPPORT_FIXTURES_H
#define READIMAGE_TESTS_SUPPORT_FIXTURES_H

#include <gdal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "WriteImage.h"

namespace fixtures {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> List() const;

  private:
    std::string path_;
};

// Names of the entries in `folder`, sorted.
std::vector<std::string> ListFiles(const std::string& folder);

// Images are described and written by the project's one image writer.
using samples::Describe;
using samples::ImageDesc;
using samples::Pattern;
using samples::RGB;
using samples::SampleFn;
using samples::Write;

// What GDAL itself reads from a file: samples[band][y * width + x].
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::uint8_t>> samples;
    std::vector<RGB> palette;
};
Pixels Read(const std::string& path, const char* prefix = "");

// Catches what the process writes to its standard output and error, at the
// descriptor level, for as long as it lives.
class CapturedOutput {
  public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    // Stops catching and answers what was written.
    std::string Finish();

  private:
    int savedOut_ = -1;
    int savedErr_ = -1;
    std::string path_;
};

// A sparse GTiff that claims width x height pixels in a few hundred bytes.
bool WriteSparse(const std::string& path, int width, int height, int bands);

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// The ICC profile GDAL's own readers find in a file (a PNG's iCCP, a JPEG's
// APP2 segments, TIFF's tag 34675), "" for none, "(not opened)".
std::string GdalProfile(const std::string& path);

}  // namespace fixtures

#endif
