// The walk over a GIF's blocks: the screen, where the first frame lies, and
// every frame's pixels, past extensions and to the end of damaged files.
#include "Gif.h"

#include <gtest/gtest.h>

#include <string>

#include "FileTest.h"
#include "Fixtures.h"
#include "HandMade.h"

namespace {

class GifTest : public FileTest {
  protected:
    bool Walk(const std::string& bytes, qvrs::GifScreen* screen) {
        const std::string path = dir.File("walk.gif");
        fixtures::WriteBytes(path, bytes);
        QVRSReason why = QVRS_NoReason;
        std::string detail;
        const auto input = qvrs::Input::Open(path, &why, &detail);
        return input != nullptr && qvrs::ReadGifScreen(*input, screen);
    }
};

TEST_F(GifTest, TheFirstFrameIsPlacedAndEveryFrameCounted) {
    const std::string gif = handmade::GifOnScreen(50, 40, 9, {{5, 6, 20, 10}, {0, 0, 50, 40}});
    // After the screen and its 256-entry table: a comment of three
    // sub-blocks (one empty of its own kind is the terminator).
    const std::size_t afterTable = 13 + 256 * 3;
    const std::string comment = std::string(
        "\x21\xFE\x03"
        "abc\x01z\x02yz\x00",
        12);
    const std::string withComment = gif.substr(0, afterTable) + comment + gif.substr(afterTable);
    for (const std::string& bytes : {gif, withComment}) {
        qvrs::GifScreen s;
        ASSERT_TRUE(Walk(bytes, &s));
        EXPECT_EQ(s.width, 50);
        EXPECT_EQ(s.height, 40);
        EXPECT_EQ(s.background, 9);
        EXPECT_EQ(s.left, 5);
        EXPECT_EQ(s.top, 6);
        EXPECT_EQ(s.frameWidth, 20);
        EXPECT_EQ(s.frameHeight, 10);
        EXPECT_EQ(s.framePixels, 20 * 10 + 50 * 40);
    }
}

TEST_F(GifTest, ADamagedFileIsWalkedAsFarAsItGoes) {
    const std::string gif = handmade::GifOnScreen(50, 40, 0, {{0, 0, 50, 40}, {1, 1, 8, 8}});
    const std::size_t firstFrame = 13 + 256 * 3;
    qvrs::GifScreen s;
    // Cut inside the first frame's data: its descriptor was read.
    ASSERT_TRUE(Walk(gif.substr(0, firstFrame + 10 + 40), &s));
    EXPECT_EQ(s.frameWidth, 50);
    EXPECT_EQ(s.framePixels, 50 * 40);
    // Cut before any frame, or not a GIF at all.
    EXPECT_FALSE(Walk(gif.substr(0, firstFrame + 4), &s));
    EXPECT_FALSE(Walk("GIF87", &s));
    EXPECT_FALSE(Walk(std::string("\x89PNG\r\n\x1A\n", 8) + std::string(20, '\0'), &s));
}

}  // namespace
