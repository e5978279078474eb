// Damaged and hostile input: every case gives 0 or a defined drawing, and
// nothing is printed or written.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ContractDevice.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "GridDevice.h"
#include "HandMade.h"
#include "RecordingDevice.h"
#include "readimage/ImageFile.h"

namespace {

using fixtures::ImageDesc;
using namespace handmade;
using readimage::colour::InksFromLight;

// Draws `path` fitted into a 48 x 32 box at (2, 3), and at native size when
// that is small; answers the first result. A 1 must mean the file was
// accepted and every output pixel reached the device; a 0 after the file
// was accepted, that it was damaged, the device having had every pixel all
// the same; any other 0, that nothing was drawn.
int DrawBothWays(const std::string& path) {
    CImageFile probe;
    const int accepted = probe.OpenFile(path.c_str());
    probe.CloseFile();

    CImageFile image;
    ContractDevice box(2, 2 + 48, 3 - 1, 3 + 32);
    const int fitted = image.DispImg(path.c_str(), &box, 48, 32, 2, 3, 0);
    const readimage::Reason reason = image.GetLastReason();
    EXPECT_EQ(box.faults, 0) << path;
    EXPECT_TRUE(fitted == 0 || accepted == 1) << path;
    EXPECT_EQ(fitted == 1, reason == readimage::Reason::None) << path;
    const bool drew = fitted == 1 || reason == readimage::Reason::Damaged;
    EXPECT_TRUE(!drew || accepted == 1) << path;
    EXPECT_TRUE(accepted == 0 || drew || reason == readimage::Reason::NoColourTable) << path;
    const long pixels =
        drew ? static_cast<long>(std::ceil(image.GetDispWidth()) * std::ceil(image.GetDispHeight()))
             : 0;
    EXPECT_EQ(box.segments, pixels) << path;
    EXPECT_EQ(reason == readimage::Reason::Damaged, image.GetFailedRows() > 0) << path;
    if (drew && static_cast<double>(image.GetColCount()) * image.GetRowCount() <= 1e5) {
        ContractDevice native(0, image.GetColCount(), -1, image.GetRowCount());
        image.DispImg(path.c_str(), &native, 1, 1, 0, 0, 1);
        EXPECT_EQ(native.faults, 0) << path;
        EXPECT_EQ(native.segments, static_cast<long>(image.GetColCount()) * image.GetRowCount())
            << path;
    }
    EXPECT_FALSE(image.IsOpen() && drew);
    return fitted;
}

class HostileInputTest : public FileTest {};

TEST_F(HostileInputTest, TruncatedAndBitFlippedFilesOfEveryFormat) {
    struct Source {
        const char* name;
        const char* driver;
        int bands;
        std::vector<std::string> options;
    };
    const Source sources[] = {
        {"p.png", "PNG", 1, {}},
        {"p.gif", "GIF", 1, {}},
        {"p.bmp", "BMP", 1, {}},
        {"rgb.png", "PNG", 3, {}},
        {"rgb.jpg", "JPEG", 3, {}},
        {"rgb.bmp", "BMP", 3, {}},
        {"rgb.tif",
         "GTiff",
         3,
         {"COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}},
        {"cmyk.tif", "GTiff", 4, {"PHOTOMETRIC=CMYK", "COMPRESS=LZW"}},
        {"cmyk.jpg", "JPEG", 4, {}},
    };
    fixtures::CapturedOutput output;
    std::mt19937 rng(20261218);
    int variants = 0;
    int drawn = 0;
    for (const auto& s : sources) {
        ImageDesc desc;
        desc.driver = s.driver;
        desc.width = 23;
        desc.height = 19;
        desc.bands = s.bands;
        desc.options = s.options;
        if (s.bands == 1) {
            for (short i = 0; i < 256; ++i) {
                desc.palette.push_back({i, static_cast<short>(255 - i), 17});
            }
        }
        const std::string good = fixtures::ReadBytes(Make(s.name, desc));
        std::vector<std::string> damaged;
        // Too short for any header: refused whatever the format.
        constexpr std::size_t kHeaderless = 3;
        for (std::size_t length : {std::size_t{0}, std::size_t{8}, std::size_t{16}, good.size() / 3,
                                   good.size() / 2, good.size() - 1}) {
            damaged.push_back(good.substr(0, length));
        }
        for (int flip = 0; flip < 24; ++flip) {
            std::string bytes = good;
            const int flips = 1 + flip % 4;
            for (int k = 0; k < flips; ++k) {
                const std::size_t at = rng() % bytes.size();
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
            }
            damaged.push_back(bytes);
        }
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            const std::string path = dir.File("damaged-" + std::to_string(i) + "-" + s.name);
            fixtures::WriteBytes(path, damaged[i]);
            const int result = DrawBothWays(path);
            if (i < kHeaderless) {
                EXPECT_EQ(result, 0) << path;
            }
            drawn += result;
            ++variants;
            std::remove(path.c_str());
        }
    }
    EXPECT_EQ(output.Finish(), "");
    EXPECT_GT(drawn, 0);  // some damage leaves a drawable image
    EXPECT_LT(drawn, variants);
}

TEST_F(HostileInputTest, ClaimsBeyondAnyMemoryAreRefused) {
    const std::string huge = dir.File("huge.tif");
    fixtures::WriteBytes(huge, HugeTiff());
    CImageFile image;
    EXPECT_EQ(image.OpenFile(huge.c_str()), 0);
    EXPECT_EQ(DrawBothWays(huge), 0);

    // Files the fuzzer found: one compressed strip of gigabytes. Each is
    // drawn as the fuzzer drew it, its second page or frame too, turned,
    // by area, composed and with its profile applied.
    const std::string regress = READIMAGE_REGRESS_DIR;
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(regress)) {
        const std::string path = entry.path().string();
        if (entry.path().filename().string().rfind("refused-", 0) == 0) {
            ++seen;
            EXPECT_EQ(image.OpenFile(path.c_str()), 0) << path;
        }
        DrawBothWays(path);
        readimage::DrawOptions later;
        later.page = 2;
        later.applyOrientation = 1;
        later.applyProfile = 1;
        later.sampling = readimage::Sampling::Area;
        later.transparency = readimage::Transparency::Composed;
        CImageFile again;
        ContractDevice device;
        again.DispImg(path.c_str(), &device, 40, 30, 0, 0, 0, later);
        EXPECT_EQ(device.faults, 0) << path;
    }
    EXPECT_GT(seen, 0);
}

TEST_F(HostileInputTest, OnePixelIntoTheLargestBoxIsRefused) {
    ImageDesc one;
    one.driver = "PNG";
    one.width = 1;
    one.height = 1;
    const std::string path = Make("one.png", one);
    CImageFile image;
    ContractDevice device(0, 1e308, -1e308, 1e308);
    EXPECT_EQ(image.DispImg(path.c_str(), &device, 1e308, 1e308, 0, 0, 0), 0);
    EXPECT_EQ(device.segments, 0);
    EXPECT_FALSE(image.IsOpen());
    EXPECT_EQ(image.DispImg(path.c_str(), &device, 1e308, 1e308, 0, 0, 1), 1);
    EXPECT_EQ(device.segments, 1);
}

TEST_F(HostileInputTest, PathsBeyondLocalFilesAndNonFilesAreRefused) {
    const std::string good = Make("rgb.png", ImageDesc{});
    fixtures::WriteBytes(dir.File("empty.png"), "");
    std::vector<std::string> paths = {
        "/vsicurl/http://127.0.0.1:9/a.png",
        "/vsizip/" + dir.File("a.zip") + "/a.png",
        "/vsistdin/",
        "/vsimem/a.png",
        "http://127.0.0.1:9/a.png",
        "GTIFF_RAW:" + good,
        "PNG:" + good,
        "<VRTDataset rasterXSize=\"1\" rasterYSize=\"1\"/>",
        dir.path(),
        dir.File("empty.png"),
        "",
    };
#if !defined(_WIN32)  // where a mode can forbid reading
    const std::string unreadable = Make("secret.tif", ImageDesc{});
    chmod(unreadable.c_str(), 0);
    if (geteuid() != 0) {  // root reads whatever the mode says
        paths.push_back(unreadable);
    }
#endif
    fixtures::CapturedOutput output;
    for (const auto& path : paths) {
        CImageFile image;
        EXPECT_EQ(image.OpenFile(path.c_str()), 0) << path;
        EXPECT_FALSE(image.IsOpen()) << path;
        EXPECT_EQ(DrawBothWays(path), 0) << path;
    }
    EXPECT_EQ(output.Finish(), "");
}

TEST_F(HostileInputTest, NothingIsWrittenToTheImageOrWorkingDirectory) {
    ImageDesc tiff;
    ImageDesc jpeg;
    jpeg.driver = "JPEG";
    Make("a.tif", tiff);
    Make("a.jpg", jpeg);
    fixtures::TempDir work;
    const auto imageDirBefore = dir.List();
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    fixtures::CapturedOutput output;
    for (const char* name : {"a.tif", "a.jpg"}) {
        const std::string relative = std::filesystem::relative(dir.File(name)).string();
        EXPECT_EQ(DrawBothWays(relative), 1);
    }
    const std::string printed = output.Finish();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(work.List().empty());
    EXPECT_EQ(dir.List(), imageDirBefore);
}

}  // namespace

namespace {

// Files that would make a decoder hold gigabytes, or claim more than their
// bytes can hold, are refused before any decoder sees them; files of the
// same formats within the budget draw what GDAL reads from them.
TEST_F(HostileInputTest, DecodersAreHeldToTheBudgetAndClaimsToTheData) {
    struct Case {
        const char* name;
        std::string bytes;
        readimage::Reason reason;
    };
    const Case cases[] = {
        {"interlaced-30000.png", PngHeader(30000, 30000, 8, 2, true),
         readimage::Reason::DecodeTooLarge},
        {"interlaced-1bit-30000.png", PngHeader(30000, 30000, 1, 0, true),
         readimage::Reason::DecodeTooLarge},
        {"claims-60000.png", PngHeader(60000, 60000, 8, 2, false), readimage::Reason::Implausible},
        {"lossless-16383.webp", WebpLossless(16383, 16383), readimage::Reason::DecodeTooLarge},
        {"rle8-30000.bmp", Bmp(30000, 30000, 1, Rle8(300, 1)), readimage::Reason::DecodeTooLarge},
        {"tall-6.bmp", Bmp(6, 2147483647, 0, ""), readimage::Reason::Implausible},
        {"vast.bmp", Bmp(3000000, 2000000, 0, std::string(24000, '\0')),
         readimage::Reason::Implausible},
        {"frames-9999.gif", Gif(9999, 9999, 12, true), readimage::Reason::DecodeTooLarge},
        {"tiles-1024.j2k", J2k(60000, 60000, 1875, 1875), readimage::Reason::Implausible},
        {"one-tile.j2k", J2k(60000, 60000, 60000, 60000), readimage::Reason::DecodeTooLarge},
        {"progressive-30000.jpg", ProgressiveJpeg(30000, 30000), readimage::Reason::DecodeTooLarge},
        {"claims.ppm", "P6\n100000 100000\n255\n" + std::string(64, '\0'),
         readimage::Reason::Implausible},
        // libpng allocates a chunk's stated length: 2 GiB for 57 bytes.
        {"text-2GiB.png", PngTextChunkClaiming(0x7FFFFFFF), readimage::Reason::DamagedHeader},
        // OpenJPEG sets up a code-block and a precinct for every sample.
        {"codeblock-a-sample.j2k", J2k(4096, 4096, 4096, 4096, J2kCod(0, 2, 0, 1)),
         readimage::Reason::DecodeTooLarge},
        // giflib and GDAL hold state for every frame and sub-block.
        {"frames-70000.gif", Gif(1, 1, 70000), readimage::Reason::DecodeTooLarge},
        {"subblocks-5M.gif", GifWithComment(7, 5, 1, 5000000), readimage::Reason::DecodeTooLarge},
        {"screen-65535.gif", GifOnScreen(65535, 65535, 0, {{0, 0, 1, 1}}),
         readimage::Reason::Implausible},
        // A scan a component: libjpeg holds every coefficient.
        {"scan-each-9300.jpg", FlatJpeg(9300, 9300, 0x11, true), readimage::Reason::DecodeTooLarge},
        {"padded-2000.jpg", ClaimingJpeg(FlatJpeg(64, 64, 0x11, false, 200000), 2000, 2000),
         readimage::Reason::Implausible},
    };
    fixtures::CapturedOutput output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        fixtures::WriteBytes(path, c.bytes);
        CImageFile image;
        EXPECT_EQ(image.OpenFile(path.c_str()), 0);
        EXPECT_EQ(image.GetLastReason(), c.reason) << CImageFile::ReasonText(image.GetLastReason());
        EXPECT_EQ(DrawBothWays(path), 0);
    }
    EXPECT_EQ(output.Finish(), "");
}

TEST_F(HostileInputTest, FilesWithinTheBudgetStillDraw) {
    ImageDesc webp;
    webp.driver = "WEBP";
    webp.width = 2000;
    webp.height = 1500;
    webp.options = {"LOSSLESS=YES"};
    webp.sample = [](int b, int x, int y) {
        return static_cast<std::uint8_t>(b * 80 + x / 16 + y / 16);
    };
    ImageDesc jp2;
    jp2.driver = "JP2OpenJPEG";
    jp2.width = 1024;
    jp2.height = 1024;
    jp2.options = {"BLOCKXSIZE=512", "BLOCKYSIZE=512", "REVERSIBLE=YES", "QUALITY=100"};
    ImageDesc progressive;
    progressive.driver = "JPEG";
    progressive.width = 1000;
    progressive.height = 800;
    progressive.options = {"PROGRESSIVE=ON"};
    fixtures::WriteBytes(dir.File("rle8-512.bmp"), Bmp(512, 512, 1, Rle8(512, 512)));
    fixtures::WriteBytes(dir.File("frames-500.gif"), GifWithComment(500, 500, 3, 1000));
    ASSERT_TRUE(WriteInterlacedPng(dir.File("interlaced.png"), 2000, 1500));
    const std::string paths[] = {dir.File("interlaced.png"), Make("lossless.webp", webp),
                                 Make("tiles.jp2", jp2),     Make("progressive.jpg", progressive),
                                 dir.File("rle8-512.bmp"),   dir.File("frames-500.gif")};
    for (const auto& path : paths) {
        fixtures::Pixels source = fixtures::Read(path);
        ASSERT_GT(source.width, 0) << path;
        if (path.find(".gif") != std::string::npos) {
            ASSERT_EQ(source.samples.size(), 3u);  // GDAL: a band a frame; the first is drawn
            source.samples.resize(1);
        }
        ExpectNativeDrawing(path, source.width, source.height,
                            [&source](int x, int y) { return RecordFromGdal(source, x, y); });
    }
    // Several scans, every coefficient zero: a flat grey of 128.
    const std::string scans = dir.File("scan-each.jpg");
    fixtures::WriteBytes(scans, FlatJpeg(300, 200, 0x22, true));
    ExpectNativeDrawing(scans, 300, 200, [](int, int) { return InksFromLight(128, 128, 128); });
}

}  // namespace

namespace {

// GDAL decodes the tiles of a JPEG 2000 row on worker threads, where the
// quiet error handler of the calling thread does not reach: damage in them
// must still print nothing.
TEST_F(HostileInputTest, DecodingThreadsPrintNothing) {
    ImageDesc jp2;
    jp2.driver = "JP2OpenJPEG";
    jp2.width = 2048;
    jp2.height = 512;
    jp2.options = {"BLOCKXSIZE=256", "BLOCKYSIZE=256", "REVERSIBLE=YES"};
    std::string bytes = fixtures::ReadBytes(Make("tiles.jp2", jp2));
    for (std::size_t at = bytes.size() / 4; at < bytes.size() - 16; at += 97) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    }
    const std::string path = dir.File("damaged-tiles.jp2");
    fixtures::WriteBytes(path, bytes);
    fixtures::CapturedOutput output;
    CImageFile image;
    ContractDevice device;
    image.DispImg(path.c_str(), &device, 1, 1, 0, 0, 1);
    image.DispImg(path.c_str(), &device, 300, 100, 0, 0, 0);
    EXPECT_EQ(output.Finish(), "");
}

}  // namespace

namespace {

// Fills freed heap blocks of `size` bytes with `pattern`, so that memory
// a decoder does not initialise would show it.
void SoilTheHeap(std::size_t size, unsigned char pattern) {
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    for (int i = 0; i < 64; ++i) {
        blocks.emplace_back(new unsigned char[size]);
        std::memset(blocks.back().get(), pattern, size);
    }
}

// RLE BMPs draw by the format's rules: pixels a delta skips or an early end
// of line leaves are index 0, whatever the memory held; RLE4 runs start
// with their high nibble.
TEST_F(HostileInputTest, RunLengthBmpsDrawEveryPixelDeterministically) {
    constexpr int kW = 16;
    constexpr int kH = 8;
    const std::string skips = dir.File("skips.bmp");
    const std::string rle4 = dir.File("rle4.bmp");
    fixtures::WriteBytes(skips, Bmp(kW, kH, 1, Rle8WithSkips(kW, kH)));
    fixtures::WriteBytes(rle4, Bmp(kW, kH, 2, Rle4(kW, kH), 4));
    // Entry i of Bmp's palette of `colours` entries, as light.
    const auto entry = [](int i, int colours) {
        return InksFromLight(i * 128 / colours, 255 - i * 256 / colours, i * 256 / colours);
    };
    const auto skipsIndex = [](int x, int y) {  // y from the bottom, as written
        switch (y % 4) {
            case 1:
                return x < 3 ? 5 : 0;
            case 2:
                return x < 2 ? 6 : x < 5 ? 0 : y % 7;
            default:
                return y % 7;
        }
    };
    std::vector<DeviceColor> first;
    for (unsigned char pattern : {0x00, 0xA5, 0x3C}) {
        SoilTheHeap(kW * kH, pattern);
        RecordingDevice device;
        CImageFile image;
        ASSERT_EQ(image.DispImg(skips.c_str(), &device, 1, 1, 0, 0, 1), 1);
        ASSERT_EQ(device.pixels.size(), static_cast<std::size_t>(kW * kH));
        for (std::size_t k = 0; k < device.pixels.size(); ++k) {
            const int x = static_cast<int>(k % kW);
            const int y = kH - 1 - static_cast<int>(k / kW);
            ASSERT_TRUE(SameColour(device.pixels[k].color, entry(skipsIndex(x, y), 256)))
                << x << "," << y << " after " << int{pattern};
        }
    }
    ExpectNativeDrawing(rle4, kW, kH, [&](int x, int row) {
        const int y = kH - 1 - row;
        return entry(x % 2 == 0 ? y % 16 : (y + 5) % 16, 16);
    });
}

}  // namespace
