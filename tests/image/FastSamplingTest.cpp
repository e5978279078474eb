// Fast sampling: the area means of the picture the decoder shrinks by the
// largest factor that still covers the output, against the same drawing of
// djpeg's own shrunk decode (a program of its own) and hand-made means of
// it; drawings the decoder cannot shrink are Area's, call for call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Djpeg.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "RecordingDevice.h"
#include "WriteImage.h"
#include "colour/DeviceColour.h"
#include "readimage/ImageFile.h"

namespace {

class FastSamplingTest : public FileTest {
  protected:
    // A photo-like JPEG: smooth, with detail at every scale.
    std::string Jpeg(const std::string& name, int width, int height, const std::string& exif = "") {
        const std::string path = dir.File(name);
        samples::ImageDesc desc = fixtures::Describe("JPEG", 3, width, height);
        desc.sample = [](int band, int x, int y) {
            return static_cast<std::uint8_t>(
                (x * (band + 1) / 3 + y * (3 - band) / 2 + (x ^ y) % 29) & 0xFF);
        };
        samples::JpegCoding coding;
        EXPECT_TRUE(samples::WriteJpeg(path, desc, coding));
        if (!exif.empty()) {
            // An APP1 segment right after the start of image.
            std::ifstream in(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            in.close();
            const std::size_t length = exif.size() + 2;
            const std::string app1 = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                                     static_cast<char>(length & 0xFF) + exif;
            bytes.insert(2, app1);
            std::ofstream(path, std::ios::binary) << bytes;
        }
        return path;
    }
    // djpeg's decode of `path` shrunk by `factor`, as a PPM file.
    std::string Shrunk(const std::string& path, int factor) {
        const std::string out = dir.File("shrunk-" + std::to_string(factor) + ".ppm");
        EXPECT_EQ(Djpeg(path, factor, out).channels, 3);
        return out;
    }
};

// Exif with orientation tag 6 (the picture turned a quarter clockwise).
const std::string kTurnedExif(
    "Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
    "\0\0\0\0",
    32);

std::vector<DrawnPixel> Draw(const std::string& path, double box, readimage::Sampling sampling,
                             int applyOrientation = 0, int regionWidth = 0) {
    CImageFile image;
    RecordingDevice device;
    readimage::DrawOptions options;
    options.sampling = sampling;
    options.applyOrientation = applyOrientation;
    options.regionWidth = regionWidth;
    options.regionHeight = regionWidth;
    EXPECT_EQ(image.DispImg(path.c_str(), &device, box, box, 0, 0, 0, options), 1)
        << image.GetLastReasonDetail();
    return device.pixels;
}

void ExpectSameDrawing(const std::vector<DrawnPixel>& got, const std::vector<DrawnPixel>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(SameColour(got[i].color, want[i].color)) << "pixel " << i;
        ASSERT_EQ(got[i].segment.x1, want[i].segment.x1) << "pixel " << i;
        ASSERT_EQ(got[i].segment.y1, want[i].segment.y1) << "pixel " << i;
    }
}

// 800 x 600: each box takes the largest factor whose picture still has a
// pixel for every output unit (8: 100 x 75 for 90; 4: 200 x 150 for 150;
// 2: 400 x 300 for 300), and none for 500.
TEST_F(FastSamplingTest, TheLargestFactorThatCoversTheOutputIsAveraged) {
    if (!HaveDjpeg()) {
        GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    }
    const std::string path = Jpeg("photo.jpg", 800, 600);
    for (const auto& [box, factor] :
         {std::pair{90.0, 8}, std::pair{150.0, 4}, std::pair{300.0, 2}, std::pair{500.0, 1}}) {
        SCOPED_TRACE("box " + std::to_string(box));
        const std::string oracle = factor == 1 ? path : Shrunk(path, factor);
        ExpectSameDrawing(Draw(path, box, readimage::Sampling::Fast),
                          Draw(oracle, box, readimage::Sampling::Area));
    }
}

// A turned photo is shrunk as stored and turned as drawn: 640 x 480 shrunk
// to 80 x 60, shown 60 x 80, into 30 x 40: exact 2 x 2 means of djpeg's
// pixels, worked out here.
TEST_F(FastSamplingTest, ATurnedPhotoIsTheTurnOfItsShrunkPicture) {
    if (!HaveDjpeg()) {
        GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    }
    const std::string path = Jpeg("turned.jpg", 640, 480, kTurnedExif);
    const Decoded shrunk = Djpeg(path, 8, dir.File("shrunk-8.ppm"));
    const int w = shrunk.width;
    const int h = shrunk.height;
    const std::vector<std::uint8_t>& stored = shrunk.samples;
    ASSERT_EQ(w, 80);
    ASSERT_EQ(h, 60);
    ASSERT_EQ(stored.size(), 80u * 60u * 3u);
    const std::vector<DrawnPixel> drawn = Draw(path, 40, readimage::Sampling::Fast, 1);
    ASSERT_EQ(drawn.size(), 30u * 40u);
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 30; ++j) {
            // Shown (x, y) is stored (y, 59 - x).
            int mean[3];
            for (int k = 0; k < 3; ++k) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const int x = 2 * j + dx;
                        const int y = 2 * i + dy;
                        sum += stored[static_cast<std::size_t>(((59 - x) * 80 + y) * 3 + k)];
                    }
                }
                mean[k] = (2 * sum + 4) / 8;  // sum / 4, halves up
            }
            const DeviceColor want = readimage::colour::InksFromLight(mean[0], mean[1], mean[2]);
            ASSERT_TRUE(SameColour(drawn[static_cast<std::size_t>(i) * 30 + j].color, want))
                << "shown " << j << "," << i;
        }
    }
}

// What the decoder does not shrink is drawn by area: a PNG, a region of a
// JPEG (its edges need not fall on the decoder's blocks), a drawing no
// smaller than a factor of 2 allows.
TEST_F(FastSamplingTest, WhatTheDecoderDoesNotShrinkIsDrawnByArea) {
    const std::string png = Make("photo.png", fixtures::Describe("PNG", 3, 300, 200));
    const std::string jpeg = Jpeg("photo.jpg", 300, 200);
    ExpectSameDrawing(Draw(png, 40, readimage::Sampling::Fast),
                      Draw(png, 40, readimage::Sampling::Area));
    ExpectSameDrawing(Draw(jpeg, 20, readimage::Sampling::Fast, 0, 150),
                      Draw(jpeg, 20, readimage::Sampling::Area, 0, 150));
    ExpectSameDrawing(Draw(jpeg, 200, readimage::Sampling::Fast),
                      Draw(jpeg, 200, readimage::Sampling::Area));
}

}  // namespace
