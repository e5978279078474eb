// The page an open asks for: a TIFF's pages (RGB and CMYK, of their own
// sizes), an animated WebP's frames, one past the last of any file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FileTest.h"
#include "Fixtures.h"
#include "HandMade.h"
#include "qvRsImgIOMinDep.h"

namespace {

class PagesTest : public FileTest {
  protected:
    void SetUp() override { rsmRegister(); }

    // Opens `path` at `page`; null with the reason when refused.
    void* OpenPage(const std::string& path, int page) {
        QVRSOpenOptions options{};
        options.size = sizeof options;
        options.page = page;
        return rsmOpen(path.c_str(), QVRS_ReadOnly, &options);
    }

    // Every sample of band b (from 1) of an open dataset, row by row.
    static std::vector<std::uint8_t> Band(void* dataset, int b) {
        const int w = rsmGetRasterXSize(dataset);
        const int h = rsmGetRasterYSize(dataset);
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(w) * h);
        EXPECT_EQ(rsmRasterIO(rsmGetRasterBand(dataset, b), QVRS_Read, 0, 0, w, h, samples.data(),
                              w, h, QVRS_Byte, 0, 0),
                  1);
        return samples;
    }

    // `sample` over w x h, as the generator stored it.
    static std::vector<std::uint8_t> Stored(int w, int h, int b, const fixtures::SampleFn& sample) {
        std::vector<std::uint8_t> samples;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                samples.push_back(sample(b, x, y));
            }
        }
        return samples;
    }
};

TEST_F(PagesTest, EachPageOfATiffIsItsOwnImage) {
    const fixtures::SampleFn second = [](int b, int x, int y) {
        return static_cast<std::uint8_t>(200 - b * 30 - x * 7 - y * 3);
    };
    const fixtures::SampleFn third = [](int b, int x, int y) {
        return static_cast<std::uint8_t>(b * 50 + x * 11 + y * 5);
    };
    const std::string path = dir.File("pages.tif");
    fixtures::ImageDesc page = fixtures::Describe("GTiff", 3, 5, 3);
    ASSERT_TRUE(fixtures::Write(path, page));
    page.width = 7;
    page.height = 4;
    page.sample = second;
    page.options = {"APPEND_SUBDATASET=YES"};
    ASSERT_TRUE(fixtures::Write(path, page));
    page.bands = 4;
    page.width = 3;
    page.height = 2;
    page.sample = third;
    page.options = {"APPEND_SUBDATASET=YES", "PHOTOMETRIC=CMYK"};
    ASSERT_TRUE(fixtures::Write(path, page));

    struct Case {
        int page;
        int width, height, bands;
        fixtures::SampleFn sample;
    };
    const Case cases[] = {
        {0, 5, 3, 3, fixtures::Pattern},  // 0 is the first too
        {1, 5, 3, 3, fixtures::Pattern},
        {2, 7, 4, 3, second},
        {3, 3, 2, 4, third},  // the inks themselves, as on a first page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        void* dataset = OpenPage(path, c.page);
        ASSERT_NE(dataset, nullptr) << rsmGetLastReasonDetail();
        EXPECT_EQ(rsmGetRasterXSize(dataset), c.width);
        EXPECT_EQ(rsmGetRasterYSize(dataset), c.height);
        ASSERT_EQ(rsmGetRasterCount(dataset), c.bands);
        QVRSFileFacts facts{};
        ASSERT_EQ(rsmGetFileFacts(dataset, &facts), 1);
        EXPECT_EQ(facts.pages, 3);
        for (int b = 1; b <= c.bands; ++b) {
            EXPECT_EQ(Band(dataset, b), Stored(c.width, c.height, b, c.sample)) << "band " << b;
        }
        rsmClose(dataset);
    }
    EXPECT_EQ(OpenPage(path, 4), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_NoSuchPage);
    EXPECT_STREQ(rsmGetLastReasonDetail(), "page 4 asked; it has 3 pages");
}

// A reduced-resolution directory after each page (a scanner's preview, a
// page's own overview) is not a page: page 2 is the file's third directory.
TEST_F(PagesTest, ReducedResolutionDirectoriesAreNotPages) {
    const std::vector<handmade::TiffPage> pages = {{8, 6, 50}, {6, 4, 150}, {4, 2, 220}};
    const std::string path = dir.File("overviews.tif");
    fixtures::WriteBytes(path, handmade::TiffGreyPages(pages, true));
    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const handmade::TiffPage& page = pages[static_cast<std::size_t>(p - 1)];
        void* dataset = OpenPage(path, p);
        ASSERT_NE(dataset, nullptr) << rsmGetLastReasonDetail();
        QVRSFileFacts facts{};
        ASSERT_EQ(rsmGetFileFacts(dataset, &facts), 1);
        EXPECT_EQ(facts.pages, 3);
        EXPECT_EQ(rsmGetRasterXSize(dataset), static_cast<int>(page.w));
        EXPECT_EQ(rsmGetRasterYSize(dataset), static_cast<int>(page.h));
        EXPECT_EQ(Band(dataset, 1), std::vector<std::uint8_t>(page.w * page.h, page.value));
        rsmClose(dataset);
    }
    EXPECT_EQ(OpenPage(path, 4), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_NoSuchPage);
}

TEST_F(PagesTest, AnAnimatedWebpsFramesAndOnePageFiles) {
    const auto still = [&](const std::string& name, const fixtures::SampleFn& sample) {
        fixtures::ImageDesc desc = fixtures::Describe("WEBP", 3, 6, 4, {"LOSSLESS=YES"});
        desc.sample = sample;
        return fixtures::ReadBytes(Make(name, desc));
    };
    const fixtures::SampleFn second = [](int b, int x, int y) {
        return static_cast<std::uint8_t>(255 - b * 40 - x * 9 - y * 17);
    };
    const std::string path = dir.File("animated.webp");
    fixtures::WriteBytes(
        path, handmade::AnimatedWebp({still("a.webp", fixtures::Pattern), still("b.webp", second)},
                                     6, 4));
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        void* dataset = OpenPage(path, page);
        ASSERT_NE(dataset, nullptr) << rsmGetLastReasonDetail();
        QVRSFileFacts facts{};
        ASSERT_EQ(rsmGetFileFacts(dataset, &facts), 1);
        EXPECT_EQ(facts.pages, 2);
        for (int b = 1; b <= 3; ++b) {
            EXPECT_EQ(Band(dataset, b), Stored(6, 4, b, page == 1 ? fixtures::Pattern : second))
                << "band " << b;
        }
        rsmClose(dataset);
    }
    EXPECT_EQ(OpenPage(path, 3), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_NoSuchPage);

    // Files of one image: their page 1 alone.
    for (const char* driver : {"PNG", "BMP", "JPEG"}) {
        SCOPED_TRACE(driver);
        const std::string one =
            Make(std::string("one.") + driver, fixtures::Describe(driver, 3, 4, 4));
        void* dataset = OpenPage(one, 1);
        EXPECT_NE(dataset, nullptr);
        rsmClose(dataset);
        EXPECT_EQ(OpenPage(one, 2), nullptr);
        EXPECT_EQ(rsmGetLastReason(), QVRS_NoSuchPage);
        EXPECT_STREQ(rsmGetLastReasonDetail(), "page 2 asked; it has 1 page");
    }
}

// A GIF's later frame is the screen after the frames before it: here each
// left in place, the second drawn over part of the first, presented as RGB
// with its opacity (clear where no frame has drawn).
TEST_F(PagesTest, AGifsLaterFrameIsComposedOnItsScreen) {
#if !defined(QVRS_HAVE_GIFLIB)
    GTEST_SKIP() << "built without giflib";
#endif
    const std::string path = dir.File("frames.gif");
    fixtures::WriteBytes(path, handmade::GifOnScreen(7, 5, 3, {{0, 0, 6, 4}, {3, 1, 2, 2}}));
    void* dataset = OpenPage(path, 2);
    ASSERT_NE(dataset, nullptr) << rsmGetLastReasonDetail();
    ASSERT_EQ(rsmGetRasterXSize(dataset), 7);
    ASSERT_EQ(rsmGetRasterYSize(dataset), 5);
    ASSERT_EQ(rsmGetRasterCount(dataset), 3);
    QVRSFileFacts facts{};
    ASSERT_EQ(rsmGetFileFacts(dataset, &facts), 1);
    EXPECT_EQ(facts.pages, 2);
    // The generator's index of (x, y) on the screen, -1 where nothing drew;
    // its table's entry i is (i * 60, 255 - i * 60, i * 20), each mod 256.
    const auto index = [](int x, int y) {
        if (x >= 3 && x < 5 && y >= 1 && y < 3) {
            return (x - 3 + 1) % 4;
        }
        return x < 6 && y < 4 ? x % 4 : -1;
    };
    void* alpha = rsmGetAlphaBand(dataset);
    ASSERT_NE(alpha, nullptr);
    std::vector<std::uint8_t> opacity(35);
    ASSERT_EQ(rsmRasterIO(alpha, QVRS_Read, 0, 0, 7, 5, opacity.data(), 7, 5, QVRS_Byte, 0, 0), 1);
    const std::vector<std::uint8_t> red = Band(dataset, 1);
    const std::vector<std::uint8_t> green = Band(dataset, 2);
    const std::vector<std::uint8_t> blue = Band(dataset, 3);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const std::size_t p = static_cast<std::size_t>(y) * 7 + x;
            const int i = index(x, y) >= 0 ? index(x, y) : 3;  // clear: the background's colour
            EXPECT_EQ(opacity[p], index(x, y) >= 0 ? 255 : 0);
            EXPECT_EQ(red[p], i * 60 % 256);
            EXPECT_EQ(green[p], 255 - i * 60 % 256);
            EXPECT_EQ(blue[p], i * 20 % 256);
        }
    }
    rsmClose(dataset);
    EXPECT_EQ(OpenPage(path, 3), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_NoSuchPage);

    // Cut within the second frame's pixels: that frame is damage, not a
    // picture of what giflib had read of it.
    const std::string whole = handmade::GifOnScreen(7, 5, 3, {{0, 0, 6, 4}, {0, 0, 7, 5}});
    const std::string cut = dir.File("cut.gif");
    fixtures::WriteBytes(cut, whole.substr(0, whole.size() - 20));
    EXPECT_EQ(OpenPage(cut, 2), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_ReadFailed);

    // A frame of no pixels: giflib gives up on it without a code it has a
    // text for.
    const std::string none = dir.File("none.gif");
    fixtures::WriteBytes(none, handmade::GifOnScreen(7, 5, 3, {{0, 0, 6, 4}, {0, 0, 0, 4}}));
    EXPECT_EQ(OpenPage(none, 2), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_ReadFailed);
    EXPECT_STREQ(rsmGetLastReasonDetail(), "its frame 2 cannot be decoded");
}

}  // namespace
