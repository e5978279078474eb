// Writes the fuzzers' seed corpus: tiny valid files of every layout in every
// common format. Usage: make-corpus DIR
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "HandMade.h"
#include "MadeProfiles.h"
#include "WriteImage.h"

namespace {

// Seven pixels across fill neither a byte of a bitmap nor an 8 x 8 JPEG block, so even these tiny
// files include padding.
constexpr int kWidth = 7;
constexpr int kHeight = 5;

// One file for GDAL to write: `name` is the file name inside DIR, and `alpha` marks the last band
// as alpha.
struct Seed {
    const char* name;
    const char* driver;
    int bands;
    std::vector<std::string> options;
    bool palette;
    bool alpha;
};

// Turns a seed into an ImageDesc of bytes and leaves the writing to samples::Write.
bool Write(const std::string& dir, const Seed& seed) {
    samples::ImageDesc image;
    image.driver = seed.driver;
    image.width = kWidth;
    image.height = kHeight;
    image.bands = seed.bands;
    image.sample = [](int b, int x, int y) {
        // Wraps modulo 256: band 3 at x 6, y 4 sums to 481 and gives 225. In a palette image the
        // value is an index, which is why the palette below has all 256 entries.
        return static_cast<std::uint8_t>(b * 61 + x * 37 + y * 19);
    };
    for (int i = 0; seed.palette && i < 256; ++i) {
        image.palette.push_back(samples::RGB{static_cast<short>(i), static_cast<short>(255 - i),
                                             static_cast<short>(i * 3 % 256)});
    }
    if (seed.alpha) {
        image.interpretation.assign(static_cast<std::size_t>(seed.bands), GCI_Undefined);
        // back() needs at least one band. The others stay undefined, so only the last is declared
        // to the driver.
        image.interpretation.back() = GCI_AlphaBand;
    }
    image.options = seed.options;
    return samples::Write(dir + "/" + seed.name, image);
}

// Reads a whole file in binary; one that cannot be opened gives an empty string, not an error.
std::string Slurp(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            bytes.append(chunk, n);
        }
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-corpus DIR\n");
        return 2;
    }
    GDALAllRegister();
    // Turns off GDAL's persistent metadata, so that no .aux.xml side files are made next to the
    // seeds. It has to precede the first write.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    const std::vector<std::uint8_t> adobeProfile =
        madeprofiles::RgbProfile(madeprofiles::kAdobeRgb);
    // The same profile in two forms: raw bytes for the containers assembled by hand further down,
    // and a base64 creation option for GDAL's drivers.
    const std::string adobeBytes(adobeProfile.begin(), adobeProfile.end());
    const std::string adobe = samples::ProfileOption(adobeProfile);
    const std::string cmyk = samples::ProfileOption(madeprofiles::CmykProfile());
    const std::string grey = samples::ProfileOption(madeprofiles::GreyProfile(1.8));
    // Order matters for the two entries that share a name, as the second appends to the file the
    // first creates. The lossless WebP, the palette GIF and the JPEG 2000 file are read back later
    // as raw material, so renaming one here means renaming it there.
    const Seed seeds[] = {
        {"palette-7x5.png", "PNG", 1, {}, true, false},
        {"palette-7x5.gif", "GIF", 1, {}, true, false},
        {"palette-7x5.tif", "GTiff", 1, {}, true, false},
        {"palette-7x5.bmp", "BMP", 1, {}, true, false},
        {"grey-7x5.png", "PNG", 1, {}, false, false},
        {"grey2-7x5.tif", "GTiff", 1, {"NBITS=2", "PHOTOMETRIC=MINISWHITE"}, false, false},
        {"grey-7x5.jpg", "JPEG", 1, {}, false, false},
        {"rgb-7x5.png", "PNG", 3, {}, false, false},
        {"rgb-7x5.tif",
         "GTiff",
         3,
         {"COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"},
         false,
         false},
        {"rgb-7x5.jpg", "JPEG", 3, {}, false, false},
        {"rgb-7x5.bmp", "BMP", 3, {}, false, false},
        {"rgba-7x5.png", "PNG", 4, {}, false, true},
        {"cmyk-7x5.tif", "GTiff", 4, {"PHOTOMETRIC=CMYK", "COMPRESS=LZW"}, false, false},
        {"cmyk-7x5.jpg", "JPEG", 4, {}, false, false},
        {"rgb-7x5.jp2", "JP2OpenJPEG", 3, {}, false, false},
        {"rgb-7x5-lossless.webp", "WEBP", 3, {"LOSSLESS=YES"}, false, false},
        {"rgb-7x5-lossy.webp", "WEBP", 3, {"QUALITY=50"}, false, false},
        {"rgb-7x5-progressive.jpg", "JPEG", 3, {"PROGRESSIVE=ON"}, false, false},
        {"grey-7x5.pgm", "PNM", 1, {}, false, false},
        {"rgb-7x5.ppm", "PNM", 3, {}, false, false},
        {"palette-7x5.xpm", "XPM", 1, {}, true, false},
        // Colour profiles for each kind of image.
        {"rgb-7x5-profile.jpg", "JPEG", 3, {adobe}, false, false},
        {"rgb-7x5-profile.png", "PNG", 3, {adobe}, false, false},
        {"cmyk-7x5-profile.tif", "GTiff", 4, {"PHOTOMETRIC=CMYK", cmyk}, false, false},
        {"grey-7x5-profile.png", "PNG", 1, {grey}, false, false},
        // Two pages: RGB, then inks appended as a second directory.
        {"rgb-7x5-pages.tif", "GTiff", 3, {}, false, false},
        {"rgb-7x5-pages.tif",
         "GTiff",
         4,
         {"APPEND_SUBDATASET=YES", "PHOTOMETRIC=CMYK"},
         false,
         false},
    };
    // Silences GDAL's printing; the message stays available to CPLGetLastErrorMsg for the report
    // below.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    for (const Seed& seed : seeds) {
        // Stops at the first failure, leaving the files already written in place.
        if (!Write(argv[1], seed)) {
            std::fprintf(stderr, "make-corpus: %s: %s\n", seed.name, CPLGetLastErrorMsg());
            return 1;
        }
    }
    // What GDAL does not write: byte by byte.
    const std::string dir = argv[1];
    // Succeeds only if the file opens, takes every byte and closes without error. `ok` is tested
    // last so that an opened file is closed even after a short write.
    const auto put = [&dir](const char* name, const std::string& bytes) {
        std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        const bool ok =
            f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return f != nullptr && std::fclose(f) == 0 && ok;
    };
    using namespace handmade;
    // One separated band: an ink without its others, nothing to draw.
    HandTiff oneInk;
    oneInk.width = kWidth;
    oneInk.height = kHeight;
    oneInk.samples = 1;
    // Photometric 5 is TIFF's separated (ink) interpretation, here with one sample per pixel.
    oneInk.photometric = 5;
    // One byte per pixel, 35 in all, matching the single sample declared above.
    oneInk.data.assign(kWidth * kHeight, '\x40');
    // PNM that GDAL does not read: plain, bitmaps, PAM.
    std::string plain = "P2\n# plain\n7 5\n1000\n";
    // A P4 row is padded to whole bytes, so seven pixels take one byte whose lowest bit is unused.
    std::string bitmap = "P4\n7 5\n";
    std::string pam = "P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int y = 0; y < kHeight; ++y) {
        // Flips bits by row to make the rows differ: 0x5A for the first, 0x4B for the second, 0x1E
        // for the last.
        bitmap.push_back(static_cast<char>(0x5A ^ (y * 0x11)));
        for (int x = 0; x < kWidth; ++x) {
            // The modulus 1001 keeps values within the declared maximum of 1000: x 6, y 4 sums to
            // 1666 and is written as 665. The last value in a row ends the line; the others are
            // followed by a space.
            plain += std::to_string((x * 137 + y * 211) % 1001) + (x + 1 < kWidth ? " " : "\n");
            for (int c = 0; c < 4; ++c) {
                // Four bytes per pixel, alpha last, wrapping modulo 256: x 6, y 4 has an alpha of
                // 456 - 256 = 200.
                pam.push_back(static_cast<char>(x * 40 + y * 9 + c * 60));
            }
        }
    }
    // The chain runs left to right and stops at the first failure. It must come after the loop
    // over the seeds, because Slurp reads back files that the loop wrote.
    const bool ok =
        put("grey-7x5-plain.pgm", plain) && put("bitmap-7x5.pbm", bitmap) &&
        put("rgba-7x5.pam", pam) && put("ink-7x5-separated.tif", oneInk.Bytes()) &&
        handmade::WriteInterlacedPng(dir + "/rgb-7x5-interlaced.png", kWidth, kHeight) &&
        put("palette-7x5-rle8.bmp", Bmp(kWidth, kHeight, 1, Rle8WithSkips(kWidth, kHeight))) &&
        put("palette-7x5-rle4.bmp", Bmp(kWidth, kHeight, 2, Rle4(kWidth, kHeight), 4)) &&
        put("palette-7x5-frames.gif", Gif(kWidth, kHeight, 3)) &&
        put("palette-7x5-comment.gif", GifWithComment(kWidth, kHeight, 2, 3)) &&
        put("grey-7x5-scans.jpg", FlatJpeg(kWidth, kHeight, 0x22, true)) &&
        put("palette-7x5-offset.gif", GifOnScreen(kWidth, kHeight, 2, {{2, 1, 3, 2}})) &&
        put("rgb-7x5-animated.webp",
            AnimatedWebp(Slurp(dir + "/rgb-7x5-lossless.webp"), kWidth, kHeight)) &&
        put("rgb-7x5-frames.webp", AnimatedWebp({Slurp(dir + "/rgb-7x5-lossless.webp"),
                                                 Slurp(dir + "/rgb-7x5-lossless.webp")},
                                                kWidth, kHeight)) &&
        // Profiles where GDAL's writers put none.
        put("rgb-7x5-profile.webp",
            WebpWithProfile(Slurp(dir + "/rgb-7x5-lossless.webp"), kWidth, kHeight, adobeBytes)) &&
        put("palette-7x5-profile.gif",
            GifWithProfile(Slurp(dir + "/palette-7x5.gif"), adobeBytes)) &&
        put("rgb-2x1-profile.bmp", BmpV5(adobeBytes, "MBED")) &&
        put("rgb-7x5-profile.jp2", Jp2WithProfile(Slurp(dir + "/rgb-7x5.jp2"), adobeBytes));
    // Restart markers every block of a grey image three blocks tall: the
    // rows decoded in bands.
    samples::ImageDesc tall = samples::Describe("JPEG", 1, kWidth, 20);
    samples::JpegCoding restarts;
    // At 7 x 20 the image is one block wide and three high, and a grey MCU is one block, so an
    // interval of 1 restarts at every row of blocks.
    restarts.restartMcus = 1;
    // Skipped once anything above has failed. This goes through WriteJpeg because the restart
    // interval is set in JpegCoding, which samples::Write does not take.
    const bool written = ok && samples::WriteJpeg(dir + "/grey-7x20-restarts.jpg", tall, restarts);
    if (!written) {
        // One message covers all of these seeds, since the chain yields a single bool that does
        // not tell which one failed.
        std::fprintf(stderr, "make-corpus: could not write the hand-made seeds\n");
        return 1;
    }
    return 0;
}
