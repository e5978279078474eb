/*
 * Makes the files tests work on and looks at results by means independent of the raster library.
 * TempDir and CapturedOutput both get their unique names from MakeUnique and delete what they made
 * when they go. Read, WriteSparse and GdalProfile use GDAL as a second opinion; the first two
 * register its drivers, while GdalProfile relies on that having been done earlier. The byte
 * functions serve the tests and CapturedOutput alike.
 */
#include "Fixtures.h"

#include <cpl_string.h>
#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fixtures {

namespace {

#if defined(O_BINARY)
// Keeps a descriptor opened here from translating line ends where the platform distinguishes text
// from binary.
constexpr int kBinary = O_BINARY;
#else
constexpr int kBinary = 0;
#endif

// A new file or folder in the system's temporary folder, named `stem` and
// a random suffix, made by `make` (false when the name is taken).
template <typename Make>
std::string MakeUnique(const std::string& stem, Make make) {
    // `make` both tests for and creates the name in one step, so two test processes cannot end up
    // with the same one. Any other failure, such as a folder that cannot be written, also counts
    // as taken and ends in the exception after 100 tries.
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path =
            (std::filesystem::temp_directory_path() / (stem + std::to_string(rng()))).string();
        if (make(path)) {
            return path;
        }
    }
    throw std::runtime_error("cannot make a temporary " + stem);
}

}  // namespace

TempDir::TempDir()
    : path_(MakeUnique("readimage-", [](const std::string& path) {
          // With an error code the call returns false instead of throwing, both for an existing
          // folder and for an error, and MakeUnique tries again.
          std::error_code error;
          return std::filesystem::create_directory(path, error);
      })) {}

TempDir::~TempDir() {
    // A destructor must not throw, so a folder that cannot be removed is left behind silently.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::List() const {
    return ListFiles(path_);
}

std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator promises no order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// `prefix` goes directly before the path in the name GDAL opens and must not be null.
Pixels Read(const std::string& path, const char* prefix) {
    Pixels pixels;
    GDALAllRegister();
    // Turns off GDAL's .aux.xml side files for this thread during the open; the null afterwards
    // removes the override instead of setting another value.
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALDatasetH ds = GDALOpen((std::string(prefix) + path).c_str(), GA_ReadOnly);
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
    if (ds == nullptr) {
        return pixels;
    }
    pixels.width = GDALGetRasterXSize(ds);
    pixels.height = GDALGetRasterYSize(ds);
    for (int b = 1; b <= GDALGetRasterCount(ds); ++b) {
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(pixels.width) * pixels.height);
        if (GDALRasterIO(GDALGetRasterBand(ds, b), GF_Read, 0, 0, pixels.width, pixels.height,
                         samples.data(), pixels.width, pixels.height, GDT_Byte, 0, 0) != CE_None) {
            // A band that cannot be read stays as an empty entry, so band b is still found at
            // samples[b - 1].
            samples.clear();
        }
        pixels.samples.push_back(std::move(samples));
    }
    if (GDALGetRasterCount(ds) > 0) {
        if (GDALColorTableH table = GDALGetRasterColorTable(GDALGetRasterBand(ds, 1))) {
            for (int i = 0; i < GDALGetColorEntryCount(table); ++i) {
                const GDALColorEntry* e = GDALGetColorEntry(table, i);
                pixels.palette.push_back(RGB{e->c1, e->c2, e->c3});
            }
        }
    }
    GDALClose(ds);
    return pixels;
}

CapturedOutput::CapturedOutput() {
    int fd = -1;
    path_ = MakeUnique("readimage-output-", [&fd](const std::string& path) {
        // O_EXCL makes the open fail when the file exists, which sends MakeUnique to its next
        // name.
        fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | kBinary, 0600);
        return fd >= 0;
    });
    // Text buffered before the capture must leave now, or it would be written to the captured file
    // later.
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    // Redirects the descriptors themselves, so output that bypasses stdio is caught as well. They
    // keep the file open after `fd` is closed.
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
}

std::string CapturedOutput::Finish() {
    if (savedOut_ >= 0) {
        // Flushed before the descriptors are restored, or the last captured text would go to the
        // real output.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
        // Marks the capture as ended, so the destructor's call does not restore twice. A second
        // Finish finds the file gone and returns empty text.
        savedOut_ = savedErr_ = -1;
    }
    std::string text = ReadBytes(path_);
    std::remove(path_.c_str());
    return text;
}

CapturedOutput::~CapturedOutput() {
    Finish();
}

bool WriteSparse(const std::string& path, int width, int height, int bands) {
    GDALAllRegister();
    // Blocks never written take no space, so a test can have an enormous image in a small file;
    // BigTIFF allows offsets beyond 4 GB.
    const char* options[] = {"SPARSE_OK=TRUE", "BIGTIFF=YES", nullptr};
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), width, height, bands,
                                 GDT_Byte, const_cast<char**>(options));
    if (ds == nullptr) {
        return false;
    }
    GDALClose(ds);
    return true;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string GdalProfile(const std::string& path) {
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (ds == nullptr) {
        return "(not opened)";
    }
    const char* text = GDALGetMetadataItem(ds, "SOURCE_ICC_PROFILE", "COLOR_PROFILE");
    // The text belongs to the dataset and has to be copied before the close.
    std::string profile = text != nullptr ? text : "";
    GDALClose(ds);
    if (!profile.empty()) {
        // Base64 turns four characters into three bytes, so the result fits in place and the
        // resize drops the leftover tail.
        const int n = CPLBase64DecodeInPlace(reinterpret_cast<GByte*>(&profile[0]));
        profile.resize(static_cast<std::size_t>(n));
    }
    return profile;
}

}  // namespace fixtures
