// What a host is promised: a result and a reason for every file, damage
// reported, exceptions and re-entry from the device survived, separate
// objects on separate threads.
#include <cpl_conv.h>
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ContractDevice.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "GridDevice.h"
#include "HandMade.h"
#include "RecordingDevice.h"
#include "readimage/ImageFile.h"
#include "readimage/ReadImage.h"

namespace {

using fixtures::ImageDesc;
using handmade::HandTiff;
using readimage::Reason;

ImageDesc Desc(const char* driver, int bands, std::vector<std::string> options = {}) {
    return fixtures::Describe(driver, bands, 29, 23, std::move(options));
}

// What the process holds open: file descriptors, or Windows' handles.
int OpenDescriptors() {
#if defined(_WIN32)
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return static_cast<int>(handles);
#else
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
#endif
}

class HostContractTest : public FileTest {};

struct ReasonCase {
    const char* what;
    std::string path;
    Reason reason;
    const char* detail = "";  // what the detail must say, where it says anything
};

// Every refusal says why; the device hears nothing of a refused file. Two
// reasons no file reaches here, a raster library of another make could
// give them, and ImageFileTest plays them: an image of no pixels (every
// reader here refuses a size of 0 as a damaged header) and an HLS colour
// table (no format opened here stores one).
TEST_F(HostContractTest, EveryRefusalHasItsReason) {
    // Two components that say nothing of themselves.
    ImageDesc two = Desc("JP2OpenJPEG", 2, {"CODEC=J2K", "REVERSIBLE=YES"});
    ImageDesc wide = Desc("GTiff", 3);
    wide.type = GDT_Int16;
    HandTiff separated;
    separated.samples = 1;
    separated.photometric = 5;
    separated.data.assign(29 * 23, '\x40');
    fixtures::WriteBytes(dir.File("separated.tif"), separated.Bytes());
    const std::string png = fixtures::ReadBytes(Make("rgb.png", Desc("PNG", 3)));
    fixtures::WriteBytes(dir.File("header.png"), png.substr(0, 40));
    fixtures::WriteBytes(dir.File("text.png"), "not an image at all\n");
    // A format every GDAL has, and which reaches other files.
    fixtures::WriteBytes(dir.File("other.vrt"),
                         "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\">"
                         "<VRTRasterBand dataType=\"Byte\" band=\"1\"/></VRTDataset>\n");
    ASSERT_TRUE(fixtures::WriteSparse(dir.File("wide-row.tif"), 30000000, 1, 3));

    // A JPEG 2000 codestream whose components its header makes signed.
    std::string j2k = fixtures::ReadBytes(
        Make("grey.j2k", Desc("JP2OpenJPEG", 1, {"CODEC=J2K", "REVERSIBLE=YES"})));
    ASSERT_EQ(j2k.substr(0, 4), "\xFF\x4F\xFF\x51");
    j2k[42] = static_cast<char>(0x87);  // Ssiz: signed, 8 bits
    fixtures::WriteBytes(dir.File("signed.j2k"), j2k);

    handmade::HandTiff lab;
    lab.photometric = 10;  // ITU Lab
    fixtures::WriteBytes(dir.File("lab.tif"), lab.Bytes());
    handmade::HandTiff codec;
    codec.compression = 12345;  // no libtiff has it
    fixtures::WriteBytes(dir.File("codec.tif"), codec.Bytes());

    const std::string regress = READIMAGE_REGRESS_DIR;
    std::vector<ReasonCase> cases = {
        {"missing", dir.File("missing.png"), Reason::NotFound},
        {"directory", dir.path(), Reason::NotAFile, "a folder"},
        {"virtual file system", "/vsimem/a.png", Reason::NotAFile, "beyond local files"},
        {"driver prefix", "PNG:" + dir.File("rgb.png"), Reason::NotAFile, "beyond local files"},
        {"format not allowed", dir.File("other.vrt"), Reason::FormatNotAllowed, "Virtual Raster"},
        {"no format", dir.File("text.png"), Reason::NotAnImage},
        {"damaged header", dir.File("header.png"), Reason::DamagedHeader, "said: libpng"},
        {"damaged structure", regress + "/refused-opj-assert.jp2", Reason::DamagedHeader,
         "runs past the end"},
        {"two bands", Make("two.j2k", two), Reason::BandCount, "2 bands"},
        {"16-bit signed", Make("i16.tif", wide), Reason::SampleType, "16-bit signed samples"},
        {"8-bit signed JPEG 2000", dir.File("signed.j2k"), Reason::SampleType,
         "8-bit signed samples"},
        {"ITU Lab TIFF", dir.File("lab.tif"), Reason::Unsupported, "ITU Lab colour"},
        {"a compression not built in", dir.File("codec.tif"), Reason::Unsupported, "missing codec"},
        {"row over 64 MiB", dir.File("wide-row.tif"), Reason::RowTooLarge, "a row of 86 MiB"},
        {"strip over 256 MiB", regress + "/refused-huge-block-5.tif", Reason::BlockTooLarge,
         "1632 MiB"},
        {"JPEG claiming gigapixels", regress + "/refused-truncated-huge.jpg", Reason::Implausible,
         "bytes can hold"},
        {"run lengths GDAL would decode whole",
         regress + "/refused-rle4-header-of-35-bytes-claiming-140m-rows.bmp",
         Reason::DecodeTooLarge, "937 MiB"},
        {"a tile-part OpenJPEG would hold whole",
         regress + "/refused-jp2-tile-part-claiming-3632-mib.jp2", Reason::DecodeTooLarge,
         "3632 MiB"},
        {"strips whose byte counts libtiff ignores",
         regress + "/refused-tiff-strip-counts-of-no-known-type.tif", Reason::Implausible,
         "bytes can hold"},
        {"a height given as a signed number", regress + "/refused-tiff-height-as-a-signed-long.tif",
         Reason::Implausible, "bytes can hold"},
        {"more byte counts than strips", regress + "/refused-tiff-more-byte-counts-than-strips.tif",
         Reason::Implausible, "bytes can hold"},
        {"colour masks of rows beyond the file",
         regress + "/refused-bmp-colour-masks-of-4-bits-claiming-671m-rows.bmp",
         Reason::Implausible, "bytes can hold"},
        {"one separated band", dir.File("separated.tif"), Reason::NoColourTable},
    };
#if defined(_WIN32)
    // Another machine's share, a pipe, a device: refused by name, unopened.
    cases.push_back({"share", "\\\\localhost\\c$\\rgb.png", Reason::NotAFile});
    cases.push_back({"pipe", "\\\\.\\pipe\\readimage", Reason::NotAFile});
    cases.push_back({"device", "NUL", Reason::NotAFile});
#else
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(dir.File("fifo").c_str(), dir.File("link-to-fifo").c_str()), 0);
    cases.push_back({"FIFO", dir.File("fifo"), Reason::NotAFile});
    cases.push_back({"link to a FIFO", dir.File("link-to-fifo"), Reason::NotAFile});
#endif
    fixtures::CapturedOutput output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CImageFile image;
        RecordingDevice device;
        EXPECT_EQ(image.DispImg(c.path.c_str(), &device, 40, 30, 0, 0, 0), 0);
        EXPECT_EQ(image.GetLastReason(), c.reason) << CImageFile::ReasonText(image.GetLastReason());
        EXPECT_NE(std::string(image.GetLastReasonDetail()).find(c.detail), std::string::npos)
            << image.GetLastReasonDetail();
        // The name GDAL knows the file by is the library's own.
        EXPECT_EQ(std::string(image.GetLastReasonDetail()).find("vsiqvrs"), std::string::npos)
            << image.GetLastReasonDetail();
        // Refused by OpenFile itself: an accepted file is a drawable one.
        EXPECT_EQ(image.OpenFile(c.path.c_str()), 0);
        EXPECT_EQ(image.GetLastReason(), c.reason);
        EXPECT_TRUE(device.pixels.empty());
        EXPECT_STRNE(CImageFile::ReasonText(c.reason), CImageFile::ReasonText(Reason::Unknown));
    }
    EXPECT_EQ(output.Finish(), "");

    // Refused arguments and sizes, before and after the file is opened.
    CImageFile image;
    RecordingDevice device;
    const std::string good = dir.File("rgb.png");
    EXPECT_EQ(image.DispImg(good.c_str(), &device, 0, 30, 0, 0, 0), 0);
    EXPECT_EQ(image.GetLastReason(), Reason::ArgumentRefused);
    EXPECT_STREQ(image.GetLastReasonDetail(), "a box side is not above 0");
    EXPECT_EQ(image.DispImg(good.c_str(), nullptr, 40, 30, 0, 0, 0), 0);
    EXPECT_EQ(image.GetLastReason(), Reason::ArgumentRefused);
    EXPECT_STREQ(image.GetLastReasonDetail(), "no device");
    EXPECT_EQ(image.DispImg(good.c_str(), &device, 1e308, 1e308, 0, 0, 0), 0);
    EXPECT_EQ(image.GetLastReason(), Reason::OutputTooLarge);
    EXPECT_EQ(image.OpenFile(nullptr), 0);
    EXPECT_EQ(image.GetLastReason(), Reason::ArgumentRefused);
    EXPECT_TRUE(device.pixels.empty());
}

// What OpenFile accepts, DispImg draws: every seed of every format, every
// sample and every file kept from fuzzing is either refused at open or
// drawn, whole or with its damage counted; never accepted and then refused.
TEST_F(HostContractTest, AnAcceptedFileIsDrawnNeverRefusedAfterwards) {
    std::vector<std::string> files;
    for (const char* folder : {READIMAGE_SEEDS_DIR, READIMAGE_REGRESS_DIR, READIMAGE_SAMPLES_DIR}) {
        for (const std::string& name : fixtures::ListFiles(folder)) {
            files.push_back(std::string(folder) + "/" + name);
        }
    }
    ASSERT_GE(files.size(), 30u);
    int accepted = 0;
    fixtures::CapturedOutput output;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        CImageFile image;
        if (image.OpenFile(path.c_str()) == 0) {
            continue;
        }
        ++accepted;
        for (short native : {0, 1}) {
            ContractDevice device;
            const int result = image.DispImg(path.c_str(), &device, 40, 30, 0, 0, native);
            EXPECT_TRUE(result == 1 || image.GetLastReason() == Reason::Damaged)
                << CImageFile::ReasonText(image.GetLastReason());
            EXPECT_EQ(device.faults, 0);
        }
    }
    EXPECT_EQ(output.Finish(), "");
    EXPECT_GE(accepted, 20);
}

// Damage is drawn to the end, the device getting every pixel, and answered
// with 0; the same files whole answer 1 with no reason.
TEST_F(HostContractTest, DamagedFilesAreDrawnAndReported) {
    const std::string png = fixtures::ReadBytes(Make("rgb.png", Desc("PNG", 3)));
    const std::string tif =
        fixtures::ReadBytes(Make("rgb.tif", Desc("GTiff", 3, {"BLOCKYSIZE=1"})));
    fixtures::WriteBytes(dir.File("cut.png"), png.substr(0, png.size() * 6 / 10));
    fixtures::WriteBytes(dir.File("cut.tif"), tif.substr(0, tif.size() / 2));
    HandTiff outside;  // its strip lies a gigabyte past the end of the file
    outside.stripOffset = 1u << 30;
    fixtures::WriteBytes(dir.File("outside.tif"), outside.Bytes());
    // libjpeg decodes past both of these with no more than a warning: its
    // data ends early, or a marker interrupts it.
    const std::string jpg = fixtures::ReadBytes(Make("rgb.jpg", Desc("JPEG", 3)));
    const std::size_t scan = jpg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const std::size_t inData = scan + (jpg.size() - scan) * 2 / 3;
    fixtures::WriteBytes(dir.File("cut.jpg"), jpg.substr(0, inData));
    fixtures::WriteBytes(dir.File("marked.jpg"), std::string(jpg).replace(inData, 2, "\xFF\xD3"));
    struct Case {
        const char* name;
        int result;
    };
    const Case cases[] = {{"rgb.png", 1}, {"rgb.tif", 1},     {"rgb.jpg", 1}, {"cut.png", 0},
                          {"cut.tif", 0}, {"outside.tif", 0}, {"cut.jpg", 0}, {"marked.jpg", 0}};
    fixtures::CapturedOutput output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        for (short native : {1, 0}) {
            CImageFile image;
            ContractDevice device;
            EXPECT_EQ(image.DispImg(path.c_str(), &device, 58, 46, 0, 0, native), c.result);
            EXPECT_EQ(device.faults, 0);
            EXPECT_EQ(device.segments, static_cast<long>(std::ceil(image.GetDispWidth()) *
                                                         std::ceil(image.GetDispHeight())));
            EXPECT_EQ(image.GetLastReason(), c.result == 1 ? Reason::None : Reason::Damaged);
            EXPECT_EQ(image.GetFailedRows() > 0, c.result == 0);
            EXPECT_FALSE(image.IsOpen());
        }
    }
    EXPECT_EQ(output.Finish(), "");
}

// A TIFF with many tiles to a row decodes them on several cores, and one
// of many strips reads the next strips ahead on them: the same pixels as
// GDAL reads, the same damage found as on one core (the host's
// GDAL_NUM_THREADS=1) and with GDAL's threads asked for (ALL_CPUS), and
// nothing printed from any thread.
TEST_F(HostContractTest, TilesAndStripsDecodedOnSeveralCoresDrawAsOnOne) {
    struct Case {
        const char* name;
        int width;
        int height;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"tiles.tif",
         1000,
         48,
         {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"}},
        {"strips.tif", 120, 400, {"BLOCKYSIZE=4", "COMPRESS=DEFLATE"}},
    };
    struct Drawing {
        int result;
        long failedRows;
        std::vector<DrawnPixel> pixels;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole =
            Make(c.name, fixtures::Describe("GTiff", 3, c.width, c.height, c.options));
        const fixtures::Pixels source = fixtures::Read(whole);
        ExpectNativeDrawing(whole, c.width, c.height,
                            [&source](int x, int y) { return RecordFromGdal(source, x, y); });
        // Cut inside the image data: the later tiles or strips are lost.
        const std::string bytes = fixtures::ReadBytes(whole);
        const std::string cut = dir.File(std::string("cut-") + c.name);
        fixtures::WriteBytes(cut, bytes.substr(0, bytes.size() / 2));

        auto draw = [&c](const std::string& path, short native) {
            RecordingDevice device;
            CImageFile image;
            const int result =
                image.DispImg(path.c_str(), &device, c.width / 2, c.height / 2, 0, 0, native);
            return Drawing{result, static_cast<long>(image.GetFailedRows()), device.pixels};
        };
        fixtures::CapturedOutput output;
        std::vector<Drawing> many;
        std::vector<Drawing> one;
        for (short native : {0, 1}) {
            many.push_back(draw(whole, native));
            many.push_back(draw(cut, native));
        }
        CPLSetConfigOption("GDAL_NUM_THREADS", "1");
        for (short native : {0, 1}) {
            one.push_back(draw(whole, native));
            one.push_back(draw(cut, native));
        }
        // GDAL's own decoding threads, where the host asks for them, stay
        // off the library's helpers too: their messages would be printed.
        CPLSetConfigOption("GDAL_NUM_THREADS", "ALL_CPUS");
        for (short native : {0, 1}) {
            many.push_back(draw(whole, native));
            many.push_back(draw(cut, native));
        }
        CPLSetConfigOption("GDAL_NUM_THREADS", nullptr);
        const std::vector<Drawing> onOne = one;  // what both passes must equal
        one.insert(one.end(), onOne.begin(), onOne.end());
        EXPECT_EQ(output.Finish(), "");
        for (std::size_t k = 0; k < many.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(many[k].result, k % 2 == 0 ? 1 : 0);
            EXPECT_EQ(many[k].failedRows > 0, k % 2 == 1);
            EXPECT_EQ(many[k].result, one[k].result);
            EXPECT_EQ(many[k].failedRows, one[k].failedRows);
            ASSERT_EQ(many[k].pixels.size(), one[k].pixels.size());
            for (std::size_t i = 0; i < many[k].pixels.size(); ++i) {
                ASSERT_TRUE(SameColour(many[k].pixels[i].color, one[k].pixels[i].color)) << i;
            }
        }
    }
}

// Throws from SetColor once it has been called `after` times.
class ThrowingDevice : public ContractDevice {
  public:
    explicit ThrowingDevice(long after) : after_(after) {}
    int SetColor(const DeviceColor* color) override {
        if (colors == after_) {
            throw std::runtime_error("device failure");
        }
        return ContractDevice::SetColor(color);
    }

  private:
    long after_;
};

TEST_F(HostContractTest, AnExceptionFromTheDeviceReachesTheHostAndLeavesNothingOpen) {
    const std::string path = Make("rgb.tif", Desc("GTiff", 3));
    CImageFile image;
    const int descriptors = OpenDescriptors();
    for (int i = 0; i < 200; ++i) {
        ThrowingDevice device(i % 50);
        EXPECT_THROW(image.DispImg(path.c_str(), &device, 58, 46, 0, 0, 0), std::runtime_error);
        EXPECT_FALSE(image.IsOpen());
        EXPECT_EQ(image.GetLastReason(), Reason::Interrupted);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    ContractDevice device;
    EXPECT_EQ(image.DispImg(path.c_str(), &device, 58, 46, 0, 0, 0), 1);
    EXPECT_EQ(image.GetLastReason(), Reason::None);
    EXPECT_STREQ(image.GetLastReasonDetail(), "");
    EXPECT_EQ(device.segments, 58 * 46);
}

// A path is the host's narrow string: on Windows in the ANSI code page
// (which GDAL does not take as it stands), elsewhere the bytes of the name.
TEST_F(HostContractTest, ANameBeyondAsciiOpensAsTheHostSpellsIt) {
    const std::string ascii = Make("plain.png", Desc("PNG", 3));
#if defined(_WIN32)
    const wchar_t* wideName = L"caf\u00e9 \u00c5ngstr\u00f6m.png";  // in every Western code page
    char name[MAX_PATH];
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wideName, -1, name, sizeof name,
                                      nullptr, &lossy);
    if (n <= 0 || lossy) {
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " cannot spell the name";
    }
    const std::string host = dir.File(name);
    int wideLength = MultiByteToWideChar(CP_ACP, 0, host.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, host.c_str(), -1, &wide[0], wideLength);
    std::wstring from(ascii.begin(), ascii.end());
    ASSERT_TRUE(MoveFileW(from.c_str(), wide.c_str()));
#else
    const std::string host = dir.File("caf\xc3\xa9 \xc3\x85ngstr\xc3\xb6m.png");
    ASSERT_EQ(std::rename(ascii.c_str(), host.c_str()), 0);
#endif
    CImageFile image;
    ContractDevice device;
    EXPECT_EQ(image.DispImg(host.c_str(), &device, 29, 23, 0, 0, 0), 1)
        << CImageFile::ReasonText(image.GetLastReason());
    EXPECT_EQ(device.segments, 29 * 23);
}

// The C interface takes UTF-8 on every system, and the class on Windows
// wide names: names in any script open, and a name is never taken for a
// look-alike (Windows' best-fit mapping would make "ε.png" of "e.png").
TEST_F(HostContractTest, TheCInterfaceOpensUtf8NamesInEveryScriptAndNoLookAlike) {
#if defined(_WIN32)
    const auto wide = [](const std::string& s) {
        std::wstring w(s.size() + 1, L'\0');
        w.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0],
                                                              static_cast<int>(w.size()))) -
                 1);
        return w;
    };
#endif
    const auto renamed = [&](const std::string& from, const std::string& utf8) {
        const std::string to = dir.File(utf8);
#if defined(_WIN32)
        EXPECT_TRUE(MoveFileW(wide(from).c_str(), wide(to).c_str())) << utf8;
#else
        EXPECT_EQ(std::rename(from.c_str(), to.c_str()), 0) << utf8;
#endif
        return to;
    };
    const auto removed = [&](const std::string& utf8) {
#if defined(_WIN32)
        return DeleteFileW(wide(utf8).c_str()) != 0;
#else
        return std::remove(utf8.c_str()) == 0;
#endif
    };
    for (const char* name :
         {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.png",                              // Japanese
          "\xce\xb5\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac.png",  // Greek
          "emoji \xf0\x9f\x98\x80.png", "caf\xc3\xa9.png"}) {
        const std::string path = renamed(Make("any.png", Desc("PNG", 3)), name);
        riImage* image = riCreate();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(riOpenFile(image, path.c_str()), 1)
            << name << ": " << riGetLastReasonDetail(image);
        EXPECT_EQ(riGetColCount(image), 29) << name;
        riDestroy(image);
#if defined(_WIN32)
        // The class's wide names reach the same files.
        CImageFile file;
        ContractDevice device;
        EXPECT_EQ(file.DispImgW(wide(path).c_str(), &device, 29, 23, 0, 0, 0), 1) << name;
        EXPECT_EQ(device.segments, 29 * 23) << name;
        // With options, which reach the opening: a one-page file has no page 2.
        readimage::DrawOptions second;
        second.page = 2;
        EXPECT_EQ(file.OpenFileW(wide(path).c_str(), second), 0) << name;
        EXPECT_EQ(file.GetLastReason(), Reason::NoSuchPage) << name;
        EXPECT_EQ(file.OpenFileW(wide(path).c_str(), readimage::DrawOptions()), 1) << name;
#endif
    }
#if defined(_WIN32)
    CImageFile file;
    EXPECT_EQ(file.OpenFileW(L"\xD800.png"), 0) << "an unpaired surrogate";
    EXPECT_EQ(file.GetLastReason(), Reason::NotFound);
#endif
    const std::string epsilon =
        renamed(Make("small.png", fixtures::Describe("PNG", 3, 3, 2)), "\xce\xb5.png");
    renamed(Make("big.png", Desc("PNG", 3)), "e.png");
    riImage* image = riCreate();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(riOpenFile(image, epsilon.c_str()), 1);
    EXPECT_EQ(riGetColCount(image), 3) << "the look-alike was opened";
    ASSERT_TRUE(removed(epsilon));
    EXPECT_EQ(riOpenFile(image, epsilon.c_str()), 0) << "the look-alike was opened";
    EXPECT_EQ(riGetLastReason(image), static_cast<int>(Reason::NotFound));
    riDestroy(image);
}

// A device that calls back into the image it is drawing.
class ReentrantDevice : public ContractDevice {
  public:
    ReentrantDevice(CImageFile& image, std::string other) : image_(image), other_(other) {}
    int SetColor(const DeviceColor* color) override {
        if (colors == 3) {
            image_.CloseFile();
        } else if (colors == 5 && !other_.empty()) {
            image_.OpenFile(other_.c_str());
        }
        return ContractDevice::SetColor(color);
    }

  private:
    CImageFile& image_;
    std::string other_;
};

TEST_F(HostContractTest, ADeviceThatClosesOrReopensTheImageMidDrawingIsSafe) {
    const std::string path = Make("rgb.png", Desc("PNG", 3));
    const std::string other = Make("p.gif", Desc("GIF", 1));
    for (const std::string& reopened : {std::string(), other}) {
        SCOPED_TRACE(reopened);
        CImageFile image;
        ReentrantDevice device(image, reopened);
        EXPECT_EQ(image.DispImg(path.c_str(), &device, 1, 1, 0, 0, 1), 1);
        EXPECT_EQ(device.faults, 0);
        EXPECT_EQ(device.segments, 29 * 23);  // finished on the image it started
        EXPECT_FALSE(image.IsOpen());
    }
}

// Separate objects on separate threads draw what one thread draws.
TEST_F(HostContractTest, SeparateObjectsDrawAtOnceOnSeparateThreads) {
    const std::string paths[] = {Make("a.png", Desc("PNG", 3)),
                                 Make("b.tif", Desc("GTiff", 4, {"PHOTOMETRIC=CMYK"})),
                                 Make("c.gif", Desc("GIF", 1)), Make("d.jpg", Desc("JPEG", 3))};
    auto draw = [](const std::string& path) {
        RecordingDevice device;
        CImageFile image;
        const int result = image.DispImg(path.c_str(), &device, 50, 40, 1, 2, 0);
        return std::make_pair(result, device.pixels);
    };
    std::vector<std::pair<int, std::vector<DrawnPixel>>> alone;
    for (const auto& path : paths) {
        alone.push_back(draw(path));
        ASSERT_EQ(alone.back().first, 1) << path;
    }
    constexpr int kThreads = 8;
    std::vector<std::pair<int, std::vector<DrawnPixel>>> together(kThreads * 4);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 4; ++k) {
                together[static_cast<std::size_t>(t * 4 + k)] = draw(paths[(t + k) % 4]);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < 4; ++k) {
            const auto& got = together[static_cast<std::size_t>(t * 4 + k)];
            const auto& want = alone[static_cast<std::size_t>((t + k) % 4)];
            ASSERT_EQ(got.first, 1);
            ASSERT_EQ(got.second.size(), want.second.size());
            for (std::size_t i = 0; i < got.second.size(); ++i) {
                ASSERT_TRUE(SameColour(got.second[i].color, want.second[i].color)) << i;
            }
        }
    }
}

TEST(Version, TheLibraryIsTheVersionOfItsHeaders) {
    EXPECT_STREQ(CImageFile::Version(), READIMAGE_VERSION_STRING);
}

}  // namespace
