// The readimage command end to end: exit codes, messages, outputs.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "FileTest.h"
#include "Fixtures.h"
#include "Json.h"
#include "MadeProfiles.h"
#include "WriteImage.h"
#include "readimage/ImageFile.h"

namespace {

using fixtures::ImageDesc;

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

#if defined(_WIN32)
// The command beside this test program, as Windows names it.
std::string Cli() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of("\\/") + 1) + "readimage.exe";
}
constexpr const char* kNoInput = " <NUL";
#else
std::string Cli() {
    return READIMAGE_CLI;
}
constexpr const char* kNoInput = " </dev/null";
#endif

// Runs the command with `arguments`, after the shell commands `before`,
// standard input read from `input` (or nothing).
Result RunCli(const std::string& arguments, const fixtures::TempDir& dir,
              const std::string& before = "", const std::string& input = "") {
    const std::string out = dir.File(".stdout"), err = dir.File(".stderr");
    const std::string command = before + Cli() + " " + arguments + " >" + out + " 2>" + err +
                                (input.empty() ? kNoInput : " <" + input);
    const int status = std::system(command.c_str());
    Result r;
#if defined(_WIN32)
    r.code = status;
#else
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    r.out = fixtures::ReadBytes(out);
    r.err = fixtures::ReadBytes(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) {
        n += c == '\n';
    }
    return n;
}

ImageDesc Png() {
    ImageDesc desc;
    desc.driver = "PNG";
    return desc;
}

class CliTest : public FileTest {};

bool MakeFolder(const std::string& path) {
#if defined(_WIN32)
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
#else
    return mkdir(path.c_str(), 0700) == 0;
#endif
}

// Two components that say nothing of themselves: refused for their count.
ImageDesc TwoBands() {
    ImageDesc two;
    two.driver = "JP2OpenJPEG";
    two.bands = 2;
    two.options = {"CODEC=J2K", "REVERSIBLE=YES"};
    return two;
}

TEST_F(CliTest, InfoTellsWhatIsDrawnAndWhyNot) {
    const ImageDesc two = TwoBands();
    ImageDesc wide;
    wide.type = GDT_Int16;
    const std::string rgb = Make("rgb.png", Png());
    Result ok = RunCli("info " + rgb, dir);
    EXPECT_EQ(ok.code, 0);
    EXPECT_NE(ok.out.find("accepted"), std::string::npos);
    EXPECT_NE(ok.out.find("5 x 3 pixels"), std::string::npos);
    EXPECT_NE(ok.out.find("layout:  RGB"), std::string::npos);

    Result bands = RunCli("info " + Make("two.j2k", two), dir);
    EXPECT_EQ(bands.code, 1);
    EXPECT_NE(bands.out.find("only palette, grey, RGB and CMYK images are drawn (2 bands)"),
              std::string::npos);
    Result type = RunCli("info " + Make("i16.tif", wide), dir);
    EXPECT_EQ(type.code, 1);
    EXPECT_NE(type.out.find("samples are of a kind that is not drawn (16-bit signed samples)"),
              std::string::npos);
    ImageDesc deep;
    deep.type = GDT_UInt16;
    Result scaled = RunCli("info " + Make("u16.tif", deep), dir);
    EXPECT_EQ(scaled.code, 0);
    EXPECT_NE(scaled.out.find("8-bit unsigned (the file stores 16 bits)"), std::string::npos)
        << scaled.out;

    Result missing = RunCli("info " + dir.File("missing.png"), dir);
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(Lines(missing.err), 1);
    EXPECT_NE(missing.err.find("the file does not exist"), std::string::npos);
}

TEST_F(CliTest, BadArgumentsAreUsageErrors) {
    const std::string rgb = Make("rgb.png", Png());
    const std::string cases[] = {
        "",
        "frobnicate",
        "info",
        "show",
        "show " + rgb,
        "show " + rgb + " -o a.png --device count",
        "show " + rgb + " -o out.bmp",
        "show " + rgb + " -o out.png --box 0 5",
        "show " + rgb + " -o out.png --box 5 nan",
        "show " + rgb + " -o out.png --box 5x",
        "show " + rgb + " -o out.png --box=",
        "info --jsn " + rgb,
        "info -- ",
        "show " + rgb + " -o out.png --native --box 5 5",
        "show " + rgb + " -o out.png --origin x 1",
        "show " + rgb + " -o out.png --bogus",
        "show " + rgb + " -o out.jpg --quality 0",
        "show " + rgb + " -o out.jpg --quality 101",
        "show " + rgb + " -o out.jpg --quality 9.5",
        "show " + rgb + " -o out.png --quality 50",
        "show " + rgb + " -o out.png --strokes",
        "show " + rgb + " -o out.jpg --inks",
        "show " + rgb + " -o out.webp --inks",
        "show " + rgb + " -o out.pdf --inks --quality 80",
        "show " + rgb + " " + rgb + " -o out.png",
        "show " + rgb + " " + rgb + " --device count",
        "show - " + rgb + " -o " + dir.path() + "/",
        "show " + rgb + " -o - --as bmp",
        "info - -",
        "show " + rgb + " --device count --region 0 0 0 1",
        "show " + rgb + " --device count --region 0 0 1",
        "show " + rgb + " --device count --region -1 0 1 1",
        "show " + rgb + " --device count --sampling bilinear",
        "show " + rgb + " --device count --sampling",
        "show " + rgb + " --device count --page 0",
        "show " + rgb + " --device count --background 12345",
        "show " + rgb + " --device count --background 12345g",
        "show " + rgb + " --device count --page 1.5",
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args);
        const Result r = RunCli(args, dir);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("readimage: "), std::string::npos);
        EXPECT_TRUE(r.out.empty());
    }
    // The whole help, or a command's own: each with its options and no
    // other's, offering PDF strokes where the build draws them and only
    // there.
    struct Help {
        const char* args;
        bool info, show;
    };
    for (const Help& h :
         {Help{"--help", true, true}, Help{"help", true, true}, Help{"show --help", false, true},
          Help{"info -h", true, false}, Help{"show a.png --help", false, true}}) {
        const Result r = RunCli(h.args, dir);
        EXPECT_EQ(r.code, 0) << h.args;
        EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << h.args;
        EXPECT_EQ(r.out.find("--json") != std::string::npos, h.info) << h.args;
        EXPECT_EQ(r.out.find("--box") != std::string::npos, h.show) << h.args;
        EXPECT_EQ(r.out.find("OUT.jpg") != std::string::npos, h.show) << h.args;
#if defined(READIMAGE_HAVE_PDF_STROKES)
        EXPECT_EQ(r.out.find("--strokes") != std::string::npos, h.show) << h.args;
#else
        EXPECT_EQ(r.out.find("--strokes"), std::string::npos) << h.args;
#endif
    }
    EXPECT_NE(RunCli("--version", dir).out.find("GDAL "), std::string::npos);

    // info takes several files, and says 1 when any is refused.
    const Result both = RunCli("info " + rgb + " " + dir.File("missing.png"), dir);
    EXPECT_EQ(both.code, 1);
    EXPECT_NE(both.out.find("accepted"), std::string::npos);
    EXPECT_NE(both.err.find("the file does not exist"), std::string::npos);
}

// The box as W H, WxH, W,H or N (a square), and any option as --name=value:
// the same drawing; after "--" every argument is a FILE.
TEST_F(CliTest, TheBoxAndOptionsHaveTheirUsualSpellings) {
    const std::string rgb = Make("rgb.png", Png());
    const auto count = [&](const std::string& args) {
        const Result r = RunCli("show " + args, dir);
        EXPECT_EQ(r.code, 0) << args << ": " << r.err;
        return r.out;
    };
    const std::string wide = count(rgb + " --box 40 12 --device count");
    for (const char* spelling : {"--box 40x12", "--box=40x12", "--box 40,12", "--box=40,12"}) {
        EXPECT_EQ(count(rgb + " " + spelling + " --device=count"), wide) << spelling;
    }
    const std::string square = count(rgb + " --box 12 12 --device count");
    EXPECT_NE(square, wide);
    EXPECT_EQ(count(rgb + " --box 12 --device count"), square);
    EXPECT_EQ(count("--box=12 --device count -- " + rgb), square);
    const Result dashed = RunCli("show --device count -- --box", dir);
    EXPECT_EQ(dashed.code, 1) << "a FILE named --box";
    EXPECT_NE(dashed.err.find("--box"), std::string::npos);
}

// info --json: one object a line, every field, null where a file has none;
// names escaped so that the line is JSON whatever bytes they hold.
TEST_F(CliTest, InfoAsJsonLines) {
    const std::string rgb = Make("rgb.png", Png());
    const Result r = RunCli("info --json " + rgb + " " + dir.File("missing.png"), dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "");
    const std::string quoted = cli::JsonString(rgb);
    EXPECT_EQ(r.out, "{\"file\":" + quoted +
                         ",\"drawn\":true,\"reason\":null,\"format\":\"PNG\",\"width\":5,"
                         "\"height\":3,\"bands\":3,\"layout\":\"RGB\",\"depth\":8,\"pages\":1,"
                         "\"orientation\":0,\"profile\":null}\n"
                         "{\"file\":" +
                         cli::JsonString(dir.File("missing.png")) +
                         ",\"drawn\":false,\"reason\":\"the file does not exist\",\"format\":null,"
                         "\"width\":null,\"height\":null,\"bands\":null,\"layout\":null,"
                         "\"depth\":null,\"pages\":null,\"orientation\":null,\"profile\":null}\n");
    // Quotes, backslashes, control characters, valid UTF-8 and a byte of
    // no character.
    EXPECT_EQ(
        cli::JsonString("a\"b\\c\td\x01\x7f \xc3\xa9 \xff \xe2\x82 \xed\xa0\x80 \xf0\x9f\x98\x80"),
        "\"a\\\"b\\\\c\\u0009d\\u0001\\u007f \xc3\xa9 \xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd "
        "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xf0\x9f\x98\x80\"");
}

// A file's colour profile is named by info and applied by show unless
// --ignore-profile: the light converted as the profile's numbers say.
TEST_F(CliTest, ProfilesAreNamedAndAppliedUnlessIgnored) {
    const std::vector<std::uint8_t> adobe = madeprofiles::RgbProfile(madeprofiles::kAdobeRgb);
    ImageDesc tagged = Png();
    tagged.options = {samples::ProfileOption(adobe)};
    const std::string png = Make("adobe.png", tagged);

    const Result info = RunCli("info " + png, dir);
    EXPECT_EQ(info.code, 0);
    EXPECT_NE(info.out.find("  profile: "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("RGB, " + std::to_string(adobe.size()) +
                            " bytes; applied by show (--ignore-profile: stored colours)"),
              std::string::npos)
        << info.out;
    const Result json = RunCli("info --json " + png, dir);
    EXPECT_NE(json.out.find(",\"space\":\"RGB\",\"bytes\":" + std::to_string(adobe.size()) +
                            ",\"use\":\"applied\",\"why\":null}}"),
              std::string::npos)
        << json.out;

    ASSERT_EQ(RunCli("show " + png + " --native -o " + dir.File("managed.png"), dir).code, 0);
    ASSERT_EQ(
        RunCli("show " + png + " --native --ignore-profile -o " + dir.File("stored.png"), dir).code,
        0);
    const fixtures::Pixels managed = fixtures::Read(dir.File("managed.png"));
    const fixtures::Pixels stored = fixtures::Read(dir.File("stored.png"));
    ASSERT_EQ(managed.samples.size(), 3u);
    ASSERT_EQ(stored.samples.size(), 3u);
    int converted = 0;
    for (std::size_t p = 0; p < stored.samples[0].size(); ++p) {
        const int x = static_cast<int>(p) % stored.width, y = static_cast<int>(p) / stored.width;
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(stored.samples[b][p], samples::Pattern(b + 1, x, y));
        }
        const auto want = madeprofiles::SrgbOfRgb(madeprofiles::kAdobeRgb, stored.samples[0][p],
                                                  stored.samples[1][p], stored.samples[2][p]);
        for (int b = 0; b < 3; ++b) {
            EXPECT_LE(std::abs(managed.samples[b][p] - want[b]), 1) << p;
            converted += managed.samples[b][p] != stored.samples[b][p] ? 1 : 0;
        }
    }
    EXPECT_GT(converted, 0);
    // Converted colours are sRGB's, so none is kept; stored ones keep theirs.
    EXPECT_TRUE(fixtures::GdalProfile(dir.File("managed.png")).empty());
    EXPECT_TRUE(fixtures::GdalProfile(dir.File("stored.png")) ==
                std::string(adobe.begin(), adobe.end()));
    // A CMYK file's inks are its stored colours, managed or not; its light
    // is the profile's (sRGB) or derived (nothing to keep).
    const std::vector<std::uint8_t> inks = madeprofiles::CmykProfile();
    ImageDesc cmyk = fixtures::Describe("GTiff", 4, 5, 3, {"PHOTOMETRIC=CMYK"});
    cmyk.options.push_back(samples::ProfileOption(inks));
    const std::string tif = Make("press.tif", cmyk);
    for (const char* flags : {"", " --ignore-profile"}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(RunCli("show " + tif + flags + " --native -o " + dir.File("inks.tif"), dir).code,
                  0);
        ASSERT_EQ(RunCli("show " + tif + flags + " --native -o " + dir.File("light.png"), dir).code,
                  0);
        EXPECT_TRUE(fixtures::GdalProfile(dir.File("inks.tif")) ==
                    std::string(inks.begin(), inks.end()));
        EXPECT_TRUE(fixtures::GdalProfile(dir.File("light.png")).empty());
    }

    // The README's example: the Adobe RGB sample's pale green.
    const std::string sample = std::string(READIMAGE_SAMPLES_DIR) + "/chart-adobe.jpg";
    ASSERT_EQ(RunCli("show " + sample + " --native -o " + dir.File("chart.png"), dir).code, 0);
    ASSERT_EQ(
        RunCli("show " + sample + " --native --ignore-profile -o " + dir.File("raw.png"), dir).code,
        0);
    const fixtures::Pixels chart = fixtures::Read(dir.File("chart.png"));
    const fixtures::Pixels raw = fixtures::Read(dir.File("raw.png"));
    const std::size_t at = 120 * static_cast<std::size_t>(raw.width) + 60;
    EXPECT_EQ(std::vector<int>({raw.samples[0][at], raw.samples[1][at], raw.samples[2][at]}),
              std::vector<int>({143, 247, 150}));
    EXPECT_EQ(std::vector<int>({chart.samples[0][at], chart.samples[1][at], chart.samples[2][at]}),
              std::vector<int>({39, 247, 145}));
    const auto want = madeprofiles::SrgbOfRgb(madeprofiles::kAdobeRgb, 143, 247, 150);
    for (int b = 0; b < 3; ++b) {
        EXPECT_LE(std::abs(chart.samples[b][at] - want[b]), 1);
    }
}

// A folder draws the images in it, with -r its tree mirrored; what is not
// an image is passed over quietly; links are followed only within the tree.
TEST_F(CliTest, FoldersAreDrawnAndTheirTreesMirrored) {
    const std::string tree = dir.File("photos");
    ASSERT_TRUE(MakeFolder(tree) && MakeFolder(tree + "/day") && MakeFolder(tree + "/day/later"));
    ASSERT_TRUE(fixtures::Write(tree + "/IMG_1.png", Png()));
    ASSERT_TRUE(fixtures::Write(tree + "/IMG_1.jpg", fixtures::Describe("JPEG", 3, 5, 3)));
    fixtures::WriteBytes(tree + "/notes.txt", "not an image\n");
    ASSERT_TRUE(fixtures::Write(tree + "/day/IMG_1.png", Png()));
    ASSERT_TRUE(fixtures::Write(tree + "/day/later/b.tif", fixtures::Describe("GTiff", 3, 4, 4)));
    ASSERT_TRUE(fixtures::Write(dir.File("elsewhere.png"), Png()));
#if !defined(_WIN32)
    ASSERT_EQ(symlink("../elsewhere.png", (tree + "/out-of-tree.png").c_str()), 0);
    ASSERT_EQ(symlink("IMG_1.png", (tree + "/linked.png").c_str()), 0);
    ASSERT_EQ(symlink("..", (tree + "/day/up").c_str()), 0);  // a loop, not walked
#endif
    const auto drawn = fixtures::ListFiles;
    ASSERT_TRUE(MakeFolder(dir.File("flat")));
    Result flat = RunCli("show " + tree + " --box 4 -o " + dir.File("flat/"), dir);
    EXPECT_EQ(flat.code, 0) << flat.err;
    EXPECT_EQ(flat.err, "");
#if !defined(_WIN32)
    EXPECT_EQ(drawn(dir.File("flat")),
              (std::vector<std::string>{"IMG_1.jpg.png", "IMG_1.png.png", "linked.png"}));
#else
    EXPECT_EQ(drawn(dir.File("flat")),
              (std::vector<std::string>{"IMG_1.jpg.png", "IMG_1.png.png"}));
#endif

    ASSERT_TRUE(MakeFolder(dir.File("tree")));
    Result walked = RunCli("show -r --verbose " + tree + " --box 4 -o " + dir.File("tree/"), dir);
    EXPECT_EQ(walked.code, 0) << walked.err;
    // A walk names what it finds with the system's separator.
#if defined(_WIN32)
    const std::string sep = "\\";
#else
    const std::string sep = "/";
#endif
    EXPECT_EQ(walked.err,
              "readimage: " + tree + sep + "notes.txt: passed over: not an image file\n");
    EXPECT_EQ(drawn(dir.File("tree/day")), (std::vector<std::string>{"IMG_1.png", "later"}));
    EXPECT_EQ(drawn(dir.File("tree/day/later")), (std::vector<std::string>{"b.png"}));
    EXPECT_EQ(fixtures::Read(dir.File("tree/day/later/b.png")).width, 4);

    // info takes folders alike; a folder needs -o DIR/.
    Result info = RunCli("info -r " + tree, dir);
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(info.out.find("notes.txt"), std::string::npos);
    EXPECT_NE(info.out.find(tree + sep + "day" + sep + "later" + sep + "b.tif: accepted"),
              std::string::npos);
    EXPECT_EQ(RunCli("show " + tree + " -o " + dir.File("one.png"), dir).code, 2);
    // A damaged image in a folder is no image passed over: it is drawn and said.
    std::string cut = fixtures::ReadBytes(tree + "/IMG_1.jpg");
    fixtures::WriteBytes(tree + "/day/cut.jpg", cut.substr(0, cut.size() / 2));
    Result damaged = RunCli("show -r " + tree + " --box 4 -o " + dir.File("tree/"), dir);
    EXPECT_NE(damaged.code, 0);
    EXPECT_NE(damaged.err.find("cut.jpg"), std::string::npos);
}

// A photo whose file is lossy goes into a PDF as a JPEG (--quality 90),
// rendered by poppler as the PNG output within JPEG's loss; a lossless
// source, and --lossless, keep Flate.
TEST_F(CliTest, PdfsOfLossyPhotosHoldAJpeg) {
    ImageDesc desc = fixtures::Describe("JPEG", 3, 48, 32, {"QUALITY=95"});
    desc.sample = [](int b, int x, int y) {
        return static_cast<std::uint8_t>(b == 1 ? x * 5 : b == 2 ? y * 7 : (x + y) * 3);
    };
    const std::string jpeg = Make("photo.jpg", desc);
    desc.driver = "PNG";
    desc.options.clear();
    const std::string png = Make("chart.png", desc);
    const auto holds = [&](const std::string& pdf, const char* filter) {
        return fixtures::ReadBytes(pdf).find(filter) != std::string::npos;
    };
    for (const auto& [source, args, dct] :
         {std::tuple<std::string, std::string, bool>{jpeg, "", true},
          {jpeg, " --lossless", false},
          {png, "", false}}) {
        SCOPED_TRACE(source + args);
        const std::string pdf = dir.File("page.pdf");
        ASSERT_EQ(RunCli("show " + source + args + " --native -o " + pdf, dir).code, 0);
        EXPECT_EQ(holds(pdf, "/DCTDecode"), dct);
        EXPECT_EQ(holds(pdf, "/FlateDecode"), !dct);
    }
    EXPECT_EQ(RunCli("show " + jpeg + " --lossless -o " + dir.File("x.png"), dir).code, 2);
#if !defined(_WIN32)
    if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "pdftoppm is not installed";
    }
    ASSERT_EQ(RunCli("show " + jpeg + " --native -o " + dir.File("photo.pdf"), dir).code, 0);
    ASSERT_EQ(RunCli("show " + jpeg + " --native -o " + dir.File("photo.png"), dir).code, 0);
    ASSERT_EQ(std::system(("pdftoppm -r 72 -png -singlefile " + dir.File("photo.pdf") + " " +
                           dir.File("rendered"))
                              .c_str()),
              0);
    const fixtures::Pixels page = fixtures::Read(dir.File("rendered.png"));
    const fixtures::Pixels drawn = fixtures::Read(dir.File("photo.png"));
    ASSERT_EQ(page.width, drawn.width);
    ASSERT_EQ(page.height, drawn.height);
    int largest = 0;
    for (std::size_t b = 0; b < 3; ++b) {
        for (std::size_t i = 0; i < drawn.samples[b].size(); ++i) {
            largest = std::max(largest, std::abs(page.samples[b][i] - drawn.samples[b][i]));
        }
    }
    EXPECT_LE(largest, 12);
#endif
}

// What exiftool reads of `path`: the tags asked, "Tag=value" a line (-n:
// numbers as stored).
std::string ExiftoolSays(const std::string& path, const fixtures::TempDir& dir) {
    const std::string out = dir.File(".exif");
    const std::string command =
        "exiftool -n -s -s -DateTimeOriginal -Make -Orientation "
        "-ThumbnailLength -ThumbnailOffset " +
        path + " > " + out + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        return "(exiftool failed)";
    }
    std::string said = fixtures::ReadBytes(out);
    std::string lines;
    for (std::size_t at = 0; at < said.size();) {
        const std::size_t end = said.find('\n', at);
        std::string line = said.substr(at, end - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string tag = line.substr(0, colon);
            tag.erase(tag.find_last_not_of(' ') + 1);
            lines += tag + "=" + line.substr(colon + 2) + "\n";
        }
        at = end == std::string::npos ? said.size() : end + 1;
    }
    return lines;
}

// A thumbnail keeps its source's Exif, read back by exiftool: the capture
// date and camera, the orientation 1 where the drawing applied it (the
// source's as stored), no thumbnail of its own; --strip keeps nothing.
TEST_F(CliTest, OutputsKeepTheSourcesExif) {
    if (std::system("command -v exiftool >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "exiftool is not installed (Debian's libimage-exiftool-perl)";
    }
    const std::string photo = Make("photo.jpg", fixtures::Describe("JPEG", 3, 40, 30));
    const std::string thumb = Make("thumb.jpg", fixtures::Describe("JPEG", 3, 8, 6));
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original \"-DateTimeOriginal=2026:12:24 "
                           "18:30:00\" -Make=TestCam -Orientation#=6 \"-ThumbnailImage<=" +
                           thumb + "\" " + photo)
                              .c_str()),
              0);
    const std::string kept = "DateTimeOriginal=2026:12:24 18:30:00\nMake=TestCam\n";
    ASSERT_EQ(ExiftoolSays(photo, dir).substr(0, kept.size()), kept);
    const struct {
        const char* out;
        const char* args;
        std::string said;
    } cases[] = {
        {"turned.jpg", "", kept + "Orientation=1\n"},
        {"turned.png", "", kept + "Orientation=1\n"},
        {"turned.webp", "--quality 80", kept + "Orientation=1\n"},
        {"stored.jpg", "--as-stored", kept + "Orientation=6\n"},
        {"stripped.jpg", "--strip", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        ASSERT_EQ(
            RunCli("show " + photo + " --box 16 " + c.args + " -o " + dir.File(c.out), dir).code,
            0);
        EXPECT_EQ(ExiftoolSays(dir.File(c.out), dir), c.said);
    }
    // A HEIF's decoder turns its picture itself: as stored or not, what is
    // drawn needs no turn, whatever its Exif says (heif-enc keeps the
    // JPEG's, tag 6 and all, and turns the picture by the container).
    if (std::system("command -v heif-enc >/dev/null 2>&1") == 0) {
        const std::string heic = dir.File("photo.heic");
        ASSERT_EQ(
            std::system(("heif-enc -q 60 -o " + heic + " " + photo + " >/dev/null 2>&1").c_str()),
            0);
        for (const char* args : {"", " --as-stored"}) {
            SCOPED_TRACE(args);
            ASSERT_EQ(
                RunCli("show " + heic + args + " --box 16 -o " + dir.File("heic.jpg"), dir).code,
                0);
            EXPECT_EQ(ExiftoolSays(dir.File("heic.jpg"), dir), kept + "Orientation=1\n");
        }
    }
}

TEST_F(CliTest, FailuresLeaveNoOutputBehind) {
    const std::string refused = Make("two.j2k", TwoBands());
    const std::string rgb = Make("rgb.png", Png());
    const auto before = dir.List();

    Result r = RunCli("show " + refused + " -o " + dir.File("out.png"), dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Lines(r.err), 1);
    r = RunCli("show " + dir.File("missing.png") + " -o " + dir.File("out.png"), dir);
    EXPECT_EQ(r.code, 1);
    r = RunCli("show " + rgb + " -o " + dir.File("no/such/dir/out.png"), dir);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(Lines(r.err), 1);
    EXPECT_EQ(dir.List(), before);
}

// A damaged file is drawn, kept and warned about in one line, with a status
// of its own; a directory and a format we do not open say so.
TEST_F(CliTest, DamageIsWarnedAboutAndRefusalsNamed) {
    ImageDesc desc = Png();
    desc.width = 40;
    desc.height = 30;
    const std::string bytes = fixtures::ReadBytes(Make("rgb.png", desc));
    const std::string cut = dir.File("cut.png");
    fixtures::WriteBytes(cut, bytes.substr(0, bytes.size() * 6 / 10));
    const std::string out = dir.File("out.png");
    Result r = RunCli("show " + cut + " --native -o " + out, dir);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(Lines(r.err), 1);
    EXPECT_NE(r.err.find("the file is damaged: parts of the image are missing ("),
              std::string::npos)
        << r.err;
    EXPECT_EQ(fixtures::Read(out).width, 40);

#if !defined(_WIN32)
    // (A folder is walked: FoldersAreDrawnAndTheirTreesMirrored.)
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    r = RunCli("info " + dir.File("pipe"), dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("not an ordinary file on this computer (a pipe)"), std::string::npos)
        << r.err;
#endif
    // A format every GDAL has, and which reaches other files.
    fixtures::WriteBytes(dir.File("other.vrt"),
                         "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\">"
                         "<VRTRasterBand dataType=\"Byte\" band=\"1\"/></VRTDataset>\n");
    r = RunCli("info " + dir.File("other.vrt"), dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("a kind of file ReadImage does not open"), std::string::npos) << r.err;
}

// info tells what is not drawn: alpha, extra samples, later pages, an
// orientation tag; and the format.
TEST_F(CliTest, InfoTellsWhatIsNotDrawn) {
    ImageDesc rgba = Png();
    rgba.bands = 4;
    rgba.interpretation = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    Result r = RunCli("info " + Make("rgba.png", rgba), dir);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("format:  PNG"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bands:   3 of the file's 4, alpha not drawn"), std::string::npos)
        << r.out;

    ImageDesc extra;
    extra.bands = 5;
    extra.options = {"PHOTOMETRIC=RGB"};
    r = RunCli("info " + Make("extra.tif", extra), dir);
    EXPECT_NE(r.out.find("3 of the file's 5, 2 extra samples not drawn"), std::string::npos)
        << r.out;

    // A later page: named by info, drawn by --page, refused past the last.
    const std::string pages = Make("pages.tif", ImageDesc{});
    ImageDesc second;
    second.width = 4;
    second.height = 6;
    second.sample = [](int b, int x, int y) { return static_cast<std::uint8_t>(b * 60 + x * y); };
    second.options = {"APPEND_SUBDATASET=YES"};
    ASSERT_TRUE(fixtures::Write(pages, second));
    r = RunCli("info " + pages, dir);
    EXPECT_NE(r.out.find("pages:   2 (show draws the first; --page 1 to 2)"), std::string::npos)
        << r.out;
    const std::string page2 = dir.File("page2.png");
    ASSERT_EQ(RunCli("show " + pages + " --page 2 --native -o " + page2, dir).code, 0);
    const fixtures::Pixels drawn = fixtures::Read(page2);
    ASSERT_EQ(drawn.width, 4);
    ASSERT_EQ(drawn.height, 6);
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 24; ++i) {
            ASSERT_EQ(drawn.samples[b][i], second.sample(b + 1, i % 4, i / 4));
        }
    }
    r = RunCli("show " + pages + " --page 3 --device count", dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "readimage: " + pages +
                         ": the file has no such page (page 3 asked; it has 2 pages)\n");

#if !defined(_WIN32)  // ImageMagick's convert, as Debian installs it
    if (std::system("command -v convert >/dev/null 2>&1") == 0) {
        const std::string turned = dir.File("turned.tif");
        ASSERT_EQ(std::system(("convert " + Make("a.png", Png()) + " -orient BottomRight " +
                               turned + " 2>/dev/null")
                                  .c_str()),
                  0);
        r = RunCli("info " + turned, dir);
        EXPECT_NE(r.out.find("orientation: tag 3, applied by show"), std::string::npos) << r.out;
        // show turns it as viewers do, --as-stored draws it as stored.
        ASSERT_EQ(RunCli("show " + turned + " --native -o " + dir.File("shown.png"), dir).code, 0);
        ASSERT_EQ(
            RunCli("show " + turned + " --native --as-stored -o " + dir.File("stored.png"), dir)
                .code,
            0);
        const fixtures::Pixels source = fixtures::Read(dir.File("a.png"));
        const fixtures::Pixels shown = fixtures::Read(dir.File("shown.png"));
        const fixtures::Pixels stored = fixtures::Read(dir.File("stored.png"));
        // -orient only tags the stored pixels: tag 3 shows them half turned.
        EXPECT_EQ(stored.samples, source.samples);
        ASSERT_EQ(shown.width, source.width);
        const int w = source.width, h = source.height;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(shown.samples[0][y * w + x],
                          source.samples[0][(h - 1 - y) * w + w - 1 - x])
                    << x << "," << y;
            }
        }
    }
#endif
}

// -o - writes the finished file to standard output, PNG unless --as names
// another type; formats lists what is opened.
TEST_F(CliTest, StandardOutputAndTheFormats) {
    const std::string rgb = Make("rgb.png", Png());
    Result r = RunCli("show " + rgb + " --native -o -", dir);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 8), "\x89PNG\r\n\x1A\n");
    fixtures::WriteBytes(dir.File("back.png"), r.out);
    EXPECT_EQ(fixtures::Read(dir.File("back.png")).samples, fixtures::Read(rgb).samples);
    r = RunCli("show " + rgb + " --box 9 9 -o - --as tif", dir);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 4), std::string("II*\0", 4));
    const std::pair<const char*, std::string> starts[] = {
        {"pdf", "%PDF-"}, {"jpg", "\xFF\xD8\xFF"}, {"webp", "RIFF"}};
    for (const auto& kind : starts) {
        r = RunCli("show " + rgb + " --box 9 9 -o - --as " + kind.first, dir);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, kind.second.size()), kind.second) << kind.first;
    }
    EXPECT_EQ(RunCli("show " + rgb + " -o x.png --as pdf", dir).code, 2);

    r = RunCli("formats", dir);
    EXPECT_EQ(r.code, 0);
    // By the names users know, GDAL's beside them.
    for (const char* format : {"TIFF ", "(GDAL: GTiff)", "PNG", "JPEG", "GIF", "BMP", "WebP",
                               "JPEG 2000", "(GDAL: JP2OpenJPEG)", "PNM", "XPM"}) {
        EXPECT_NE(r.out.find(format), std::string::npos) << format;
    }
}

// The README's table of formats is the library's registry, row for row,
// and `formats` prints a line for each row.
TEST_F(CliTest, TheReadmeListsTheFormatsTheLibraryOpens) {
    std::ifstream readme(READIMAGE_README);
#if defined(_WIN32)
    if (!readme) {
        GTEST_SKIP() << "the source tree is not reachable from here";
    }
#endif
    ASSERT_TRUE(readme) << READIMAGE_README;
    std::vector<std::string> rows;
    bool inTable = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "| format | extensions | GDAL's driver |") {
            inTable = true;
        } else if (inTable && line.rfind("| ", 0) == 0) {
            rows.push_back(line);
        } else if (inTable && line.rfind("|---", 0) != 0) {
            break;
        }
    }
    std::vector<std::string> expected;
    std::string json;
    for (int i = 0; const QVRSFormatInfo* format = CImageFile::FormatInfo(i); ++i) {
        const bool gdal = *format->gdalDriver != '\0';
        expected.push_back(std::string("| ") + format->name + " | " + format->extensions + " | " +
                           (gdal ? format->gdalDriver : "none") + " |");
        json += "{\"id\":" + cli::JsonString(format->id) +
                ",\"name\":" + cli::JsonString(format->name) +
                ",\"extensions\":" + cli::JsonString(format->extensions) +
                ",\"gdalDriver\":" + (gdal ? cli::JsonString(format->gdalDriver) : "null") + "}\n";
    }
#if defined(_WIN32)
    // The Windows build goes without some libraries (libheif): its rows are
    // the README's, in order, less those.
    std::vector<std::string> kept;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(kept), [&](const std::string& row) {
        return std::find(expected.begin(), expected.end(), row) != expected.end();
    });
    EXPECT_EQ(kept, expected);
#else
    EXPECT_EQ(rows, expected);
#endif
    Result r = RunCli("formats", dir);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')),
              expected.size());
    r = RunCli("formats --json", dir);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, json);
    EXPECT_EQ(RunCli("formats --xml", dir).code, 2);
}

// Each output decodes, with another program's decoder, to the drawing the
// PNG output holds: exactly where the format is lossless, closely where it
// is not; a PDF page's image at its place on the page.
TEST_F(CliTest, EveryOutputHoldsTheDrawing) {
    ImageDesc desc = Png();
    desc.width = 48;
    desc.height = 32;
    desc.sample = [](int b, int x, int y) {  // smooth, as a photo: JPEG keeps it close
        return static_cast<std::uint8_t>(b == 0 ? x * 5 : b == 1 ? y * 7 : (x + y) * 3);
    };
    const std::string rgb = Make("rgb.png", desc);
    ASSERT_EQ(RunCli("show " + rgb + " --box 40 40 -o " + dir.File("ref.png"), dir).code, 0);
    const fixtures::Pixels ref = fixtures::Read(dir.File("ref.png"));
    ASSERT_EQ(ref.width, 40);
    const auto largestDifference = [&](const fixtures::Pixels& p) {
        EXPECT_EQ(p.width, ref.width);
        EXPECT_EQ(p.height, ref.height);
        int largest =
            p.samples.size() == 3 && p.width == ref.width && p.height == ref.height ? 0 : 256;
        for (std::size_t b = 0; largest < 256 && b < 3; ++b) {
            for (std::size_t i = 0; i < ref.samples[b].size(); ++i) {
                largest = std::max(largest, std::abs(p.samples[b][i] - ref.samples[b][i]));
            }
        }
        return largest;
    };
    const struct {
        const char* args;
        const char* out;
        int within;
    } lossy[] = {{"", "a.webp", 0},
                 {"--quality 100", "b.jpg", 4},
                 {"", "c.jpg", 12},  // quality 90
                 {"--quality 90", "d.webp", 16}};
    for (const auto& c : lossy) {
        const Result r =
            RunCli("show " + rgb + " --box 40 40 " + c.args + " -o " + dir.File(c.out), dir);
        ASSERT_EQ(r.code, 0) << c.out << ": " << r.err;
        EXPECT_LE(largestDifference(fixtures::Read(dir.File(c.out))), c.within) << c.out;
    }
    EXPECT_LT(fixtures::ReadBytes(dir.File("c.jpg")).size(),
              fixtures::ReadBytes(dir.File("b.jpg")).size());

#if !defined(_WIN32)
    if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "pdftoppm is not installed";
    }
    // The page is the box with the origin, the image at its lower left.
    const Result r =
        RunCli("show " + rgb + " --box 40 40 --origin 3 5 -o " + dir.File("page.pdf"), dir);
    ASSERT_EQ(r.code, 0) << r.err;
    // Four pixels a unit; the centre of each unit cell is sampled.
    ASSERT_EQ(std::system(("pdftoppm -r 288 -png -singlefile " + dir.File("page.pdf") + " " +
                           dir.File("page"))
                              .c_str()),
              0);
    const fixtures::Pixels page = fixtures::Read(dir.File("page.png"));
    ASSERT_EQ(page.width, 43 * 4);
    ASSERT_EQ(page.height, 45 * 4);
    const int top = 45 - 5 - ref.height;
    for (int y = 0; y < 45; ++y) {
        for (int x = 0; x < 43; ++x) {
            const bool inside = x >= 3 && y >= top && y < top + ref.height;
            for (int b = 0; b < 3; ++b) {
                const int want = inside ? ref.samples[b][(y - top) * ref.width + x - 3] : 255;
                ASSERT_EQ(page.samples[b][(y * 4 + 2) * page.width + x * 4 + 2], want)
                    << x << "," << y;
            }
        }
    }
    // Inks in a PDF are the inks of the CMYK TIFF, as poppler takes them out.
    if (std::system("command -v pdfimages >/dev/null 2>&1") == 0) {
        ASSERT_EQ(
            RunCli("show " + rgb + " --box 40 40 --inks -o " + dir.File("inks.pdf"), dir).code, 0);
        ASSERT_EQ(
            RunCli("show " + rgb + " --box 40 40 --inks -o " + dir.File("inks.tif"), dir).code, 0);
        ASSERT_EQ(
            std::system(("pdfimages -tiff " + dir.File("inks.pdf") + " " + dir.File("x")).c_str()),
            0);
        const fixtures::Pixels out = fixtures::Read(dir.File("x-000.tif"), "GTIFF_RAW:");
        EXPECT_EQ(out.samples.size(), 4u);
        EXPECT_EQ(out.samples, fixtures::Read(dir.File("inks.tif"), "GTIFF_RAW:").samples);
    }
#endif
}

// Several FILEs, or -o naming a folder: each drawn into DIR/NAME.EXT, a line
// for each that fails, the worst status; checked whole before anything is
// drawn.
TEST_F(CliTest, ManyFilesAreDrawnIntoAFolder) {
    const std::string rgb = Make("rgb.png", Png());
    ImageDesc cmyk;
    cmyk.bands = 4;
    cmyk.options = {"PHOTOMETRIC=CMYK"};
    const std::string inks = Make("inks.tif", cmyk);
    const std::string refused = Make("two.j2k", TwoBands());
    ImageDesc larger = Png();
    larger.width = 40;
    larger.height = 30;
    const std::string bytes = fixtures::ReadBytes(Make("whole.png", larger));
    const std::string cut = dir.File("cut.png");
    fixtures::WriteBytes(cut, bytes.substr(0, bytes.size() * 6 / 10));
    ASSERT_TRUE(MakeFolder(dir.File("out")));
    const std::string out = dir.File("out");

    // Damaged (4) and refused (1): refused is the worse.
    Result r = RunCli("show " + rgb + " " + inks + " " + refused + " " + cut + " --box 8 -o " +
                          out + "/ --as jpg",
                      dir);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(Lines(r.err), 2) << r.err;
    EXPECT_NE(r.err.find(refused + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(cut + ": the file is damaged"), std::string::npos) << r.err;
    EXPECT_EQ(fixtures::ListFiles(out),
              (std::vector<std::string>{"cut.jpg", "inks.jpg", "rgb.jpg"}));
    EXPECT_EQ(fixtures::Read(out + "/rgb.jpg").width, 8);
    // Each file as it would be drawn alone; a folder named without a slash.
    r = RunCli("show " + rgb + " " + inks + " --box 8 --inks -o " + out + " --as tif", dir);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(RunCli("show " + inks + " --box 8 --inks -o " + dir.File("alone.tif"), dir).code, 0);
    EXPECT_EQ(fixtures::Read(out + "/inks.tif", "GTIFF_RAW:").samples,
              fixtures::Read(dir.File("alone.tif"), "GTIFF_RAW:").samples);
    r = RunCli("show " + rgb + " " + cut + " --native -o " + out, dir);
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(fixtures::Read(out + "/rgb.png").samples, fixtures::Read(rgb).samples);

    // FILEs of one name but for its extension (a phone's pair of one shot)
    // each keep theirs in the output's name; of one whole name (from two
    // folders), the later are numbered; the same on every run.
    ASSERT_TRUE(MakeFolder(dir.File("sub")));
    ASSERT_TRUE(MakeFolder(dir.File("pairs")));
    const std::string other = dir.File("sub/rgb.tif");
    const std::string twin = dir.File("sub/rgb.png");
    fixtures::WriteBytes(other, fixtures::ReadBytes(inks));
    fixtures::WriteBytes(twin, fixtures::ReadBytes(rgb));
    for (int run = 0; run < 2; ++run) {
        r = RunCli("show " + rgb + " " + other + " " + twin + " --box 8 -o " + dir.File("pairs"),
                   dir);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(fixtures::ListFiles(dir.File("pairs")),
                  (std::vector<std::string>{"rgb.png-2.png", "rgb.png.png", "rgb.tif.png"}));
    }
    // Each output is its own FILE's drawing.
    ASSERT_EQ(RunCli("show " + other + " --box 8 -o " + dir.File("alone-tif.png"), dir).code, 0);
    EXPECT_EQ(fixtures::Read(dir.File("pairs/rgb.tif.png")).samples,
              fixtures::Read(dir.File("alone-tif.png")).samples);
    EXPECT_NE(fixtures::Read(dir.File("pairs/rgb.tif.png")).samples,
              fixtures::Read(dir.File("pairs/rgb.png.png")).samples);

    // Refused whole, nothing drawn: an output that is an input, a folder
    // that is not there.
    const auto listed = fixtures::ListFiles(out);
    r = RunCli("show " + other + " " + inks + " --as tif -o " + dir.File("sub"), dir);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("which is an input"), std::string::npos) << r.err;
    r = RunCli("show " + rgb + " " + inks + " -o " + dir.File("nowhere") + "/", dir);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(Lines(r.err), 1);
    EXPECT_EQ(fixtures::ListFiles(out), listed);
    EXPECT_EQ(fixtures::ReadBytes(other), fixtures::ReadBytes(inks));
}

#if !defined(_WIN32)  // TMPDIR for the temporary file's place
// - reads standard input into a private temporary file, removed after.
TEST_F(CliTest, StandardInputIsAFileToo) {
    const std::string rgb = Make("rgb.png", Png());
    fixtures::WriteBytes(dir.File("empty"), "");
    ASSERT_TRUE(MakeFolder(dir.File("tmp")));
    const std::string tmp = "TMPDIR=" + dir.File("tmp") + " ";
    Result r = RunCli("show - --native -o " + dir.File("back.png"), dir, tmp, rgb);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fixtures::Read(dir.File("back.png")).samples, fixtures::Read(rgb).samples);
    r = RunCli("info --json -", dir, tmp, rgb);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.substr(0, 33), "{\"file\":\"-\",\"drawn\":true,\"reason\"") << r.out;
    r = RunCli("show - --box 9 --device count", dir, tmp, dir.File("empty"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Lines(r.err), 1);
    EXPECT_EQ(r.err.rfind("readimage: standard input: ", 0), 0u) << r.err;
    EXPECT_TRUE(fixtures::ListFiles(dir.File("tmp")).empty());
}
#endif

// The input is never the output, by whatever name.
TEST_F(CliTest, TheInputIsNeverOverwritten) {
    const std::string rgb = Make("rgb.png", Png());
#if defined(_WIN32)  // symbolic links need a privilege there
    ASSERT_TRUE(CreateHardLinkA(dir.File("hard.png").c_str(), rgb.c_str(), nullptr));
    const std::vector<const char*> outputs = {"rgb.png", "hard.png"};
#else
    ASSERT_EQ(link(rgb.c_str(), dir.File("hard.png").c_str()), 0);
    ASSERT_EQ(symlink(rgb.c_str(), dir.File("soft.png").c_str()), 0);
    const std::vector<const char*> outputs = {"rgb.png", "hard.png", "soft.png"};
#endif
    const std::string before = fixtures::ReadBytes(rgb);
    const auto listed = dir.List();
    for (const char* out : outputs) {
        const Result r = RunCli("show " + rgb + " --box 10 10 -o " + dir.File(out), dir);
        EXPECT_EQ(r.code, 2) << out;
        EXPECT_NE(r.err.find("is the input file itself"), std::string::npos) << r.err;
    }
    EXPECT_EQ(fixtures::ReadBytes(rgb), before);
    EXPECT_EQ(dir.List(), listed);
}

// The canvas is the drawn area, and a drawing beyond the cap is refused in
// one line before anything is allocated.
TEST_F(CliTest, TheCanvasIsWhatIsDrawnWithinTheCap) {
    const std::string rgb = Make("rgb.png", Png());  // 5 x 3
    Result r = RunCli("show " + rgb + " --box 2147483647 1 -o " + dir.File("wide.png"), dir);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fixtures::Read(dir.File("wide.png")).width, 2);  // 1.67 x 1 units drawn
    r = RunCli("show " + rgb + " --box 1 2147483647 -o " + dir.File("tall.tif"), dir);
    EXPECT_EQ(r.code, 0) << r.err;
    const auto listed = dir.List();
    r = RunCli("show " + rgb + " --box 40000 40000 -o " + dir.File("huge.tif"), dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Lines(r.err), 1);
    EXPECT_NE(r.err.find("40000 x 24000 units, more than the 1024 MiB"), std::string::npos)
        << r.err;
    // Every output is bounded as the canvases are, counting included.
    std::vector<std::string> bounded = {"--device count"};
    for (const char* kind : {"png", "tif", "jpg", "webp", "pdf"}) {
        bounded.push_back("-o " + dir.File(std::string("huge.") + kind));
    }
#if defined(READIMAGE_HAVE_PDF_STROKES)
    bounded.push_back("--strokes -o " + dir.File("huge.pdf"));
#endif
    for (const std::string& output : bounded) {
        r = RunCli("show " + rgb + " --box 1e9 1e9 " + output, dir);
        EXPECT_EQ(r.code, 1) << output;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
    }
    // Sizes too long to write out whole are said in powers of ten, the line
    // whole.
    const struct {
        std::string options;
        const char* said;
    } vast[] = {{"--origin 1e300 0 -o " + dir.File("huge.png"),
                 ": the output would be 1e+300 x 3 units, more than the 1024 MiB this command "
                 "holds for it\n"},
                {"--box 1e300 1e300 --device count",
                 ": the drawing would be 1e+300 x 6e+299 units, more than the 357 million this "
                 "command draws\n"}};
    for (const auto& c : vast) {
        r = RunCli("show " + rgb + " " + c.options, dir);
        EXPECT_EQ(r.code, 1) << c.options;
        EXPECT_EQ(r.err, "readimage: " + rgb + c.said);
    }
    // JPEG and WebP have sides of their own, said before anything is drawn.
    ImageDesc strip = Png();
    strip.width = 500;
    strip.height = 1;
    const std::string wide = Make("strip.png", strip);
    const struct {
        const char *box, *out, *said;
    } sides[] = {{"20000", "wide.webp", "20000 x 40 pixels; a WebP holds at most 16383 a side"},
                 {"70000", "wide.jpg", "70000 x 140 pixels; a JPEG holds at most 65500 a side"}};
    for (const auto& side : sides) {
        r = RunCli("show " + wide + " --box " + side.box + " -o " + dir.File(side.out), dir);
        EXPECT_EQ(r.code, 1) << side.out;
        EXPECT_EQ(Lines(r.err), 1);
        EXPECT_NE(r.err.find(side.said), std::string::npos) << r.err;
    }
    std::remove(wide.c_str());
    EXPECT_EQ(dir.List(), listed);
}

// Each output keeps the form the image supplies unless asked: RGB TIFF for
// RGB, CMYK TIFF for CMYK, the derived form on --inks or --light; a PNG is
// light only.
TEST_F(CliTest, OutputsKeepTheImagesOwnColourForm) {
    const std::string rgb = Make("rgb.png", Png());
    ImageDesc cmykDesc;
    cmykDesc.bands = 4;
    cmykDesc.options = {"PHOTOMETRIC=CMYK"};
    const std::string cmyk = Make("cmyk.tif", cmykDesc);
    struct Case {
        std::string input;
        const char* option;
        std::size_t bands;
    };
    const Case cases[] = {{rgb, "", 3}, {cmyk, "", 4}, {rgb, "--inks", 4}, {cmyk, "--light", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " " + c.option);
        const std::string out = dir.File("out.tif");
        const Result r = RunCli("show " + c.input + " --native " + c.option + " -o " + out, dir);
        ASSERT_EQ(r.code, 0) << r.err;
        const fixtures::Pixels written = fixtures::Read(out, c.bands == 4 ? "GTIFF_RAW:" : "");
        EXPECT_EQ(written.samples.size(), c.bands);
        if (c.option[0] == '\0') {  // the image's own samples, unchanged
            EXPECT_EQ(written.samples,
                      fixtures::Read(c.input, c.bands == 4 ? "GTIFF_RAW:" : "").samples);
        }
    }
    const Result png = RunCli("show " + rgb + " --inks -o " + dir.File("x.png"), dir);
    EXPECT_EQ(png.code, 2);
}

// A PDF page is the box with the origin; a raster output reaches from the
// origin's corner when --origin is given.
TEST_F(CliTest, PagesAreTheBoxAndOriginsAreKept) {
    const std::string rgb = Make("rgb.png", Png());  // 5 x 3
    // The MediaBox's numbers, as the writer spaced them.
    const auto mediaBox = [](const std::string& pdf) {
        const std::string bytes = fixtures::ReadBytes(pdf);
        const std::size_t at = bytes.find("/MediaBox");
        if (at == std::string::npos) {
            return std::string();
        }
        const std::size_t open = bytes.find('[', at) + 1;
        std::istringstream numbers(bytes.substr(open, bytes.find(']', at) - open));
        std::string said, n;
        while (numbers >> n) {
            said += (said.empty() ? "" : " ") + n;
        }
        return said;
    };
    std::vector<std::string> kinds = {""};
#if defined(READIMAGE_HAVE_PDF_STROKES)
    kinds.push_back(" --strokes");
#endif
    for (const std::string& kind : kinds) {
        ASSERT_EQ(
            RunCli("show " + rgb + kind + " --box 595 842 -o " + dir.File("a4.pdf"), dir).code, 0);
        EXPECT_EQ(mediaBox(dir.File("a4.pdf")), "0 0 595 842") << kind;
        ASSERT_EQ(
            RunCli("show " + rgb + kind + " --box 595 842 --origin 10 20 -o " + dir.File("b.pdf"),
                   dir)
                .code,
            0);
        EXPECT_EQ(mediaBox(dir.File("b.pdf")), "0 0 605 862") << kind;
    }
    ASSERT_EQ(RunCli("show " + rgb + " --native --origin 4 2 -o " + dir.File("o.png"), dir).code,
              0);
    const fixtures::Pixels shifted = fixtures::Read(dir.File("o.png"));
    EXPECT_EQ(shifted.width, 9);
    EXPECT_EQ(shifted.height, 5);
    // The image in the top right corner, paper to the left of and below it.
    const fixtures::Pixels source = fixtures::Read(rgb);
    EXPECT_EQ(shifted.samples[0][0 * 9 + 4], source.samples[0][0]);
    EXPECT_EQ(shifted.samples[0][4 * 9 + 0], 255);
}

// Interrupted, show removes its unfinished output and dies by the signal.
// (POSIX signals: Windows has no way to send one to another process.)
#if !defined(_WIN32)
// An output replaces only a regular file or takes a new name; a write that
// fails (here beyond the file size limit, as on a full disk) or a closed
// pipe is exit 3 in one line, with nothing left behind.
TEST_F(CliTest, OutputsAreWrittenWholeOrNotAtAll) {
    ImageDesc noisy = Png();
    noisy.width = 300;
    noisy.height = 200;
    noisy.sample = [](int b, int x, int y) {
        return static_cast<std::uint8_t>((x * 7919 + y * 104729 + b * 31) ^ (x * y));
    };
    const std::string rgb = Make("rgb.png", noisy);
    ASSERT_EQ(mkfifo(dir.File("fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.File("folder.png").c_str(), 0700), 0);
    const auto listed = dir.List();
    // A folder is drawn into: there the FIFO is folder.png/rgb.png.
    ASSERT_EQ(mkfifo(dir.File("folder.png/rgb.png").c_str(), 0600), 0);
    for (const char* out : {"fifo.png", "folder.png"}) {
        const Result r = RunCli("show " + rgb + " -o " + dir.File(out), dir);
        EXPECT_EQ(r.code, 3) << out;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
    EXPECT_EQ(fixtures::ListFiles(dir.File("folder.png")), std::vector<std::string>{"rgb.png"});
    struct stat st;
    ASSERT_EQ(stat(dir.File("fifo.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    for (const char* kind : {"png", "tif", "jpg", "webp", "pdf"}) {
        // 64 KiB at most: the file size limit, its signal ignored.
        const Result r =
            RunCli("show " + rgb + " --box 600 400 -o " + dir.File(std::string("out.") + kind), dir,
                   "trap '' XFSZ; ulimit -f 64; ");
        EXPECT_EQ(r.code, 3) << kind << ": " << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
    }
    EXPECT_EQ(dir.List(), listed);

    // A reader that never reads and ends: the write past the pipe's buffer
    // fails.
    const std::string code = dir.File(".code");
    const std::string pipeline = "{ " + Cli() + " show " + rgb + " --box 600 400 -o - 2>" +
                                 dir.File(".err") + "; echo $? >" + code + "; } | :";
    ASSERT_EQ(std::system(pipeline.c_str()), 0);
    EXPECT_EQ(fixtures::ReadBytes(code), "3\n");
    EXPECT_EQ(Lines(fixtures::ReadBytes(dir.File(".err"))), 1);
}

TEST_F(CliTest, AnInterruptedRenderLeavesNothingBehind) {
    const std::string big = dir.File("big.tif");
    ASSERT_TRUE(fixtures::WriteSparse(big, 20000, 20000, 3));  // seconds to draw
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string out = dir.File("out.png");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl(READIMAGE_CLI, READIMAGE_CLI, "show", big.c_str(), "--native", "-o", out.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait for the drawing to be under way: its temporary file exists.
        bool started = false;
        for (int i = 0; i < 500 && !started; ++i) {
            usleep(10000);
            for (const auto& name : dir.List()) {
                started = started || name.rfind("out.png.partial-", 0) == 0;
            }
        }
        EXPECT_TRUE(started);
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.tif"}));
    }
    // A folder's drawings, under way on several threads at once.
    ASSERT_EQ(link(big.c_str(), dir.File("big2.tif").c_str()), 0);
    ASSERT_TRUE(MakeFolder(dir.File("out")));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(READIMAGE_CLI, READIMAGE_CLI, "show", big.c_str(), dir.File("big2.tif").c_str(),
              "--native", "-o", dir.File("out").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500 && fixtures::ListFiles(dir.File("out")).size() < 2; ++i) {
        usleep(10000);
    }
    EXPECT_EQ(fixtures::ListFiles(dir.File("out")).size(), 2u);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(fixtures::ListFiles(dir.File("out")).empty());
}
#endif

// --sampling area: shrunk by a whole factor, each output pixel the mean of
// its block of source pixels, rounded half up.
TEST_F(CliTest, AreaSamplingGivesBlockMeans) {
    ImageDesc desc;
    desc.driver = "PNG";
    desc.width = 30;
    desc.height = 18;
    const std::string rgb = Make("rgb.png", desc);
    const std::string out = dir.File("out.png");
    const Result r = RunCli("show " + rgb + " --box 10 6 --sampling area -o " + out, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    const fixtures::Pixels source = fixtures::Read(rgb);
    const fixtures::Pixels shrunk = fixtures::Read(out);
    ASSERT_EQ(shrunk.width, 10);
    ASSERT_EQ(shrunk.height, 6);
    for (int b = 0; b < 3; ++b) {
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 10; ++x) {
                int sum = 0;
                for (int k = 0; k < 9; ++k) {
                    sum += source.samples[b][(y * 3 + k / 3) * 30 + x * 3 + k % 3];
                }
                ASSERT_EQ(shrunk.samples[b][y * 10 + x], (sum * 2 + 9) / 18)
                    << "band " << b << " at " << x << "," << y;
            }
        }
    }
}

// Without --sampling a thumbnail (a drawing smaller than its picture) is
// sampled fast, smooth; one as large as its picture or larger, by nearest
// sample; --sampling says otherwise.
TEST_F(CliTest, ThumbnailsAreSmoothUnlessAskedOtherwise) {
    const std::string photo = Make("photo.jpg", fixtures::Describe("JPEG", 3, 400, 300));
    const std::string small = Make("small.png", fixtures::Describe("PNG", 3, 30, 18));
    const auto drawn = [&](const std::string& file, const std::string& args) {
        const std::string out = dir.File("out.png");
        const Result r = RunCli("show " + file + " " + args + " -o " + out, dir);
        EXPECT_EQ(r.code, 0) << args << ": " << r.err;
        return fixtures::Read(out).samples;
    };
    const auto thumbnail = drawn(photo, "--box 40 40");
    EXPECT_EQ(thumbnail, drawn(photo, "--box 40 40 --sampling fast"));
    EXPECT_NE(thumbnail, drawn(photo, "--box 40 40 --sampling nearest"));
    EXPECT_NE(thumbnail, drawn(photo, "--box 40 40 --sampling area")) << "not shrunk first";
    // Twice the size: nearest and area take different pixels.
    const auto larger = drawn(small, "--box 60 36");
    EXPECT_EQ(larger, drawn(small, "--box 60 36 --sampling nearest"));
    EXPECT_NE(larger, drawn(small, "--box 60 36 --sampling area"));
}

// --background RRGGBB: an RGBA PNG's opacity composed over that colour.
TEST_F(CliTest, TheBackgroundShowsThroughTransparentPixels) {
    ImageDesc desc;
    desc.driver = "PNG";
    desc.width = 9;
    desc.height = 5;
    desc.bands = 4;
    desc.interpretation = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    desc.sample = [](int b, int x, int y) {
        return static_cast<std::uint8_t>(b == 4 ? x * 30 : b * 40 + y * 9);
    };
    const std::string rgba = Make("rgba.png", desc);
    const std::string out = dir.File("out.png");
    const Result r = RunCli("show " + rgba + " --native --background 00ff80 -o " + out, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    const fixtures::Pixels drawn = fixtures::Read(out);
    const int under[3] = {0, 255, 128};
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 45; ++i) {
            const int a = (i % 9) * 30;
            const int v = desc.sample(b + 1, i % 9, i / 9);
            ASSERT_EQ(drawn.samples[b][i], (v * a + under[b] * (255 - a) + 127) / 255)
                << "band " << b << " pixel " << i;
        }
    }
}

// A PNG deflated for size holds the same pixels in fewer bytes, row by row
// at native size as from the canvas of a box; the choice is PNG's alone.
TEST_F(CliTest, ASmallPngHoldsTheSamePixels) {
    ImageDesc desc;
    desc.driver = "PNG";
    desc.width = 120;
    desc.height = 90;
    // Smooth, with a step every few rows: what filters and search shrink.
    desc.sample = [](int band, int x, int y) {
        return static_cast<std::uint8_t>(x * band + (y / 7) * 13);
    };
    const std::string rgb = Make("smooth.png", desc);
    for (const char* place : {"--native", "--box 60 45"}) {
        SCOPED_TRACE(place);
        const std::string fast = dir.File("fast.png");
        const std::string small = dir.File("small.png");
        ASSERT_EQ(RunCli("show " + rgb + " " + place + " -o " + fast, dir).code, 0);
        const Result r =
            RunCli("show " + rgb + " " + place + " --compression small -o " + small, dir);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(fixtures::Read(small).samples, fixtures::Read(fast).samples);
        EXPECT_LT(fixtures::ReadBytes(small).size(), fixtures::ReadBytes(fast).size());
    }
    const Result jpeg = RunCli("show " + rgb + " --compression small -o " + dir.File("o.jpg"), dir);
    EXPECT_EQ(jpeg.code, 2);
    EXPECT_NE(jpeg.err.find("--compression goes with a PNG output"), std::string::npos) << jpeg.err;
    const Result unknown = RunCli("show " + rgb + " --compression 9 -o " + dir.File("o.png"), dir);
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("--compression takes fast or small"), std::string::npos);
}

TEST_F(CliTest, ShowAtNativeSizeGivesBackThePixels) {
    ImageDesc desc;
    desc.driver = "PNG";
    desc.width = 31;
    desc.height = 17;
    const std::string rgb = Make("rgb.png", desc);
    const std::string out = dir.File("out.png");
    const Result r = RunCli("show " + rgb + " --native -o " + out, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty());
    EXPECT_EQ(fixtures::Read(out).samples, fixtures::Read(rgb).samples);

    // A region: its pixels alone; one beyond the picture refused in a line.
    const Result region = RunCli("show " + rgb + " --region 5 3 10 7 --native -o " + out, dir);
    ASSERT_EQ(region.code, 0) << region.err;
    const fixtures::Pixels crop = fixtures::Read(out);
    const fixtures::Pixels whole = fixtures::Read(rgb);
    ASSERT_EQ(crop.width, 10);
    ASSERT_EQ(crop.height, 7);
    for (int b = 0; b < 3; ++b) {
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 10; ++x) {
                ASSERT_EQ(crop.samples[b][y * 10 + x], whole.samples[b][(y + 3) * 31 + x + 5]);
            }
        }
    }
    const Result beyond = RunCli("show " + rgb + " --region 25 0 7 1 --device count", dir);
    EXPECT_EQ(beyond.code, 1);
    EXPECT_NE(beyond.err.find("--region 25 0 7 1 is not within its 31 x 17 pixels"),
              std::string::npos)
        << beyond.err;

#if defined(READIMAGE_HAVE_PDF_STROKES)
    const Result pdf =
        RunCli("show " + rgb + " --box 62 34 --origin 3 4 -o " + dir.File("o.pdf"), dir);
    EXPECT_EQ(pdf.code, 0) << pdf.err;
    EXPECT_EQ(fixtures::ReadBytes(dir.File("o.pdf")).substr(0, 5), "%PDF-");
#endif

    const Result count = RunCli("show " + rgb + " --box 62 34 --origin 3 4 --device count", dir);
    EXPECT_EQ(count.code, 0);
    EXPECT_NE(count.out.find("segments 2108\n"), std::string::npos) << count.out;
    EXPECT_NE(count.out.find("bounds 3 5 65 38\n"), std::string::npos) << count.out;
}

// `command` run by script(1) on a pseudo-terminal: what reached the
// terminal, and the seconds the run took.
std::pair<std::string, double> OnTerminal(const std::string& command,
                                          const std::string& typescript) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(std::system(("script -qec '" + command + "' " + typescript + " >/dev/null").c_str()),
              0)
        << command;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {fixtures::ReadBytes(typescript), took.count()};
}

// Progress shows once a drawing, or a batch, has taken a second. How much
// work takes that is the machine's: each case grows until a run has taken
// a second and a half (the start-up before the command's clock starts well
// inside the half), and that run must have shown its progress.
constexpr double kLong = 1.5;

TEST_F(CliTest, LongRendersShowProgressOnATerminalOnly) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs script(1) for a terminal, which Windows lacks";
#endif
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script(1) is not installed";
    }
    const std::string rgb = Make("rgb.png", Png());
    const std::string typescript = dir.File("typescript");
    // One drawing onto the counting device, 7200 x 4800 segments and more.
    std::string box;
    std::pair<std::string, double> seen;
    for (int width = 8000; width <= 40000 && seen.second < kLong; width = width * 3 / 2) {
        box = " --box " + std::to_string(width) + " " + std::to_string(width * 3 / 5);
        seen = OnTerminal(Cli() + " show " + rgb + box + " --device count", typescript);
    }
    ASSERT_GE(seen.second, kLong) << "the largest drawing was too quick to show progress";
    EXPECT_NE(seen.first.find("readimage: drawing"), std::string::npos) << box;
    EXPECT_NE(seen.first.find("drawing 100%"), std::string::npos) << box;
    const Result piped = RunCli("show " + rgb + box + " --device count", dir);
    EXPECT_EQ(piped.code, 0);
    EXPECT_TRUE(piped.err.empty()) << piped.err;

    // A folder's worth, drawn side by side: files done of all. Three files
    // a core to begin with, then twice as many.
    const std::string big = dir.File("big.tif");
    ASSERT_TRUE(fixtures::WriteSparse(big, 6500, 6500, 3));
    const std::string bytes = fixtures::ReadBytes(big);
    ASSERT_TRUE(MakeFolder(dir.File("out")));
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::size_t files = 0;
    std::string names;
    seen = {};
    for (std::size_t n = 3 * cores; n <= 96 * cores && seen.second < kLong; n *= 2) {
        for (; files < n; ++files) {
            const std::string name = dir.File("big" + std::to_string(files) + ".tif");
            fixtures::WriteBytes(name, bytes);
            names += " " + name;
        }
        seen = OnTerminal(Cli() + " show" + names + " --native -o " + dir.File("out"), typescript);
    }
    ASSERT_GE(seen.second, kLong) << "the largest batch was too quick to show progress";
    const std::string all = std::to_string(files);
    EXPECT_NE(seen.first.find("readimage: " + all + " of " + all + " files"), std::string::npos)
        << seen.first;
}

}  // namespace
