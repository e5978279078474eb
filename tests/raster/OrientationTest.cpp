// The orientation tag, read from hand-made TIFF structures: a TIFF's own
// first IFD, or the Exif block of a JPEG.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "HandMade.h"
#include "Jpeg.h"
#include "Tiff.h"
#include "qvRsImgIOMinDep.h"

namespace {

using handmade::ByteWriter;

// A TIFF structure whose first IFD holds a tag before 274 and, unless
// `value` is 0, tag 274 with `value`.
std::string TiffWithOrientation(bool little, unsigned value) {
    ByteWriter w;
    const auto n = [&](std::uint32_t v, int bytes) -> ByteWriter& {
        return little ? w.Le(v, bytes) : w.Be(v, bytes);
    };
    w.Text(little ? "II" : "MM");
    n(42, 2);
    n(8, 4);
    n(value != 0 ? 2 : 1, 2);
    n(256, 2);
    n(3, 2);
    n(1, 4);
    n(7, 2);
    n(0, 2);  // width 7, a SHORT, left-justified
    if (value != 0) {
        n(274, 2);
        n(3, 2);
        n(1, 4);
        n(value, 2);
        n(0, 2);
    }
    n(0, 4);
    return w.s;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// A JPEG's head: JFIF's APP0, then APP1 with `exif`, then a scan.
std::vector<std::uint8_t> JpegHead(const std::string& exif) {
    ByteWriter w;
    w.U8(0xFF).U8(0xD8);
    w.U8(0xFF).U8(0xE0).Be(16, 2).Text(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    const std::string app1 = std::string("Exif\0\0", 6) + exif;
    w.U8(0xFF).U8(0xE1).Be(static_cast<std::uint32_t>(app1.size() + 2), 2).Text(app1);
    w.U8(0xFF).U8(0xDA).Be(2, 2);
    return Bytes(w.s);
}

// The orientation of the Exif block the look finds in `bytes`, a JPEG.
int JpegOrientation(const std::vector<std::uint8_t>& bytes) {
    fixtures::TempDir dir;
    const std::string path = dir.File("exif.jpg");
    fixtures::WriteBytes(path, std::string(bytes.begin(), bytes.end()));
    QVRSReason why = QVRS_NoReason;
    std::string detail;
    const auto input = qvrs::Input::Open(path, &why, &detail);
    if (input == nullptr) {
        return -1;
    }
    const std::vector<std::uint8_t> exif = qvrs::JpegExif(qvrs::ByteReader(*input));
    return qvrs::TiffOrientation(exif.data(), exif.size());
}

TEST(Orientation, EveryValueInEitherByteOrderOfATiffAndOfExif) {
    for (bool little : {true, false}) {
        for (unsigned value = 0; value <= 9; ++value) {
            SCOPED_TRACE(std::string(little ? "II " : "MM ") + std::to_string(value));
            const int expected = value >= 2 && value <= 8 ? static_cast<int>(value) : 0;
            const std::vector<std::uint8_t> tiff = Bytes(TiffWithOrientation(little, value));
            EXPECT_EQ(qvrs::TiffOrientation(tiff.data(), tiff.size()), expected);
            EXPECT_EQ(JpegOrientation(JpegHead(TiffWithOrientation(little, value))), expected);
        }
    }
}

TEST(Orientation, DamagedStructuresGiveNone) {
    std::string tiff = TiffWithOrientation(true, 6);
    // The IFD past the end; the entries cut off before tag 274.
    std::string far = tiff;
    far[4] = '\x7F';
    const std::vector<std::uint8_t> pastEnd = Bytes(far);
    EXPECT_EQ(qvrs::TiffOrientation(pastEnd.data(), pastEnd.size()), 0);
    const std::vector<std::uint8_t> cut = Bytes(tiff.substr(0, 8 + 2 + 12 + 4));
    EXPECT_EQ(qvrs::TiffOrientation(cut.data(), cut.size()), 0);
    // Not Exif, and not a JPEG.
    EXPECT_EQ(JpegOrientation(JpegHead("")), 0);
    EXPECT_EQ(JpegOrientation(Bytes(tiff)), 0);
}

// PNG's eXIf chunk, before or after the image data, and WebP's EXIF chunk,
// with or without JPEG's "Exif" prefix, give the file its tag; the pixels
// stay the file's.
TEST(Orientation, PngAndWebpExifChunksAreRead) {
    fixtures::TempDir dir;
    const auto written = [&](const char* driver, const char* name,
                             std::vector<std::string> options) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(fixtures::Write(path, fixtures::Describe(driver, 3, 7, 5, options)));
        return fixtures::ReadBytes(path);
    };
    const std::string png = written("PNG", "plain.png", {});
    const std::string webp = written("WEBP", "plain.webp", {"LOSSLESS=YES"});
    const std::string exif = TiffWithOrientation(false, 6);
    struct Case {
        const char* name;
        std::string bytes;
        std::string plain;
    };
    const Case cases[] = {
        {"eXIf.png", handmade::WithPngChunk(png, "eXIf", exif), png},
        {"eXIf-last.png", handmade::WithPngChunk(png, "eXIf", exif, true), png},
        {"exif.webp", handmade::WebpWithExif(webp, 7, 5, exif), webp},
        {"prefixed.webp", handmade::WebpWithExif(webp, 7, 5, std::string("Exif\0\0", 6) + exif),
         webp},
    };
    const auto samples = [](void* ds) {
        std::vector<std::uint8_t> all(7 * 5 * 3);
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(rsmRasterIO(rsmGetRasterBand(ds, b + 1), QVRS_Read, 0, 0, 7, 5, &all[b * 35],
                                  7, 5, QVRS_Byte, 0, 0),
                      1);
        }
        return all;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        const std::string plainPath = dir.File(std::string("plain-") + c.name);
        fixtures::WriteBytes(path, c.bytes);
        fixtures::WriteBytes(plainPath, c.plain);
        void* ds = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
        void* plain = rsmOpen(plainPath.c_str(), QVRS_ReadOnly, nullptr);
        ASSERT_NE(ds, nullptr) << rsmGetLastReasonDetail();
        ASSERT_NE(plain, nullptr);
        QVRSFileFacts facts{};
        ASSERT_EQ(rsmGetFileFacts(ds, &facts), 1);
        EXPECT_EQ(facts.orientation, 6);
        // The block itself, its TIFF structure, for a host to keep.
        std::size_t size = 0;
        const unsigned char* block = rsmGetExif(ds, &size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), size), exif);
        EXPECT_EQ(rsmGetExif(plain, &size), nullptr);
        EXPECT_EQ(size, 0u);
        ASSERT_EQ(rsmGetFileFacts(plain, &facts), 1);
        EXPECT_EQ(facts.orientation, 0);
        EXPECT_EQ(samples(ds), samples(plain));
        rsmClose(ds);
        rsmClose(plain);
    }
}

}  // namespace
