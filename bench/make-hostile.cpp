// Writes the hostile files whose cost bench/hostile-table measures, beside
// legitimate files of the same formats. Usage: make-hostile DIR
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(HOSTILE_HAVE_JXL)
#include <jxl/encode.h>
#endif

#include "Fixtures.h"
#include "HandMade.h"
#include "MadeProfiles.h"

namespace {

using namespace handmade;

// Overwrites four bytes of s in place from offset at, highest byte first; the caller must see to
// it that at + 4 does not pass the end. For v = 4096 (0x00001000) the shifts of 24, 16, 8 and 0
// leave the bytes 00 00 10 00.
void PutBe32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    }
}

// The bytes of a 64 x 64 image as GDAL's `driver` writes it, under a name
// ending in `extension` (the JPEG 2000 driver goes by it); empty on failure.
std::string SmallFile(const std::string& dir, const char* driver, const char* extension,
                      std::vector<std::string> options = {}) {
    // One fixed scratch name per extension, so calls on the same folder must run one after
    // another. The file is deleted as soon as its bytes are in memory.
    const std::string small = dir + "/.small" + extension;
    if (!fixtures::Write(small, fixtures::Describe(driver, 3, 64, 64, std::move(options)))) {
        return "";
    }
    std::string bytes = fixtures::ReadBytes(small);
    std::remove(small.c_str());
    return bytes;
}

// A 64 x 64 JPEG 2000 written by GDAL, its header then claiming side x side
// in tiles of tile x tile.
std::string PatchedJp2(const std::string& dir, std::uint32_t side, std::uint32_t tile,
                       std::vector<std::string> options = {}) {
    std::string bytes = SmallFile(dir, "JP2OpenJPEG", ".jp2", std::move(options));
    const std::size_t ihdr = bytes.find("ihdr");
    // The start-of-codestream marker with the size marker right behind it; two bytes alone could
    // turn up elsewhere in the file.
    const std::size_t siz = bytes.find("\xFF\x4F\xFF\x51");
    if (ihdr == std::string::npos || siz == std::string::npos) {
        return "";
    }
    // The size stands twice, in the ihdr box and in the codestream, and both must make the same
    // claim. ihdr + 4 steps over the box type to height, then width; siz + 8 steps over two
    // markers and two 2-byte fields to width, then height. The image is square, so the differing
    // order does not matter.
    PutBe32(bytes, ihdr + 4, side);
    PutBe32(bytes, ihdr + 8, side);
    PutBe32(bytes, siz + 8, side);
    PutBe32(bytes, siz + 12, side);
    // Tile width and height follow the image offsets at siz + 16 and siz + 20, which stay as
    // written. With side 60000, a tile of 1875 claims 32 x 32 = 1024 tiles and a tile of 60000
    // just one.
    PutBe32(bytes, siz + 24, tile);
    PutBe32(bytes, siz + 28, tile);
    return bytes;
}

// A 64 x 64 lossless WebP written by GDAL, its header then claiming
// side x side.
std::string PatchedWebp(const std::string& dir, std::uint32_t side) {
    std::string bytes = SmallFile(dir, "WEBP", ".webp", {"LOSSLESS=YES"});
    const std::size_t vp8l = bytes.find("VP8L");
    if (vp8l == std::string::npos) {
        return "";
    }
    std::uint32_t bits = 0;
    // Nine bytes on from the tag: four of tag, four of chunk size, one of signature. The field is
    // little-endian and memcpy takes host order, so the bit positions below hold on a
    // little-endian machine.
    std::memcpy(&bits, &bytes[vp8l + 9], 4);
    // Bits 0 to 13 hold width - 1 and bits 14 to 27 height - 1; the mask keeps the top four bits
    // as GDAL wrote them. A side must therefore lie in 1 to 16384: 16383 is stored as 0x3FFE
    // twice.
    bits = (bits & ~0x0FFFFFFFu) | (side - 1) | ((side - 1) << 14);
    std::memcpy(&bytes[vp8l + 9], &bits, 4);
    return bytes;
}

// A file as GDAL writes `desc`, less its last `cut` bytes.
std::string Written(const std::string& dir, fixtures::ImageDesc desc, const char* extension,
                    std::size_t cut = 0) {
    const std::string path = dir + "/.written" + extension;
    if (!fixtures::Write(path, desc)) {
        return "";
    }
    std::string bytes = fixtures::ReadBytes(path);
    std::remove(path.c_str());
    // A cut longer than the file gives an empty string, which Put takes for a failure, instead of
    // wrapping the unsigned subtraction.
    return bytes.substr(0, bytes.size() - std::min(cut, bytes.size()));
}

// A PNG with `chunks` text chunks of 1000 bytes after its header.
std::string PngWithText(const std::string& png, int chunks) {
    std::string text;
    for (int i = 0; i < chunks; ++i) {
        // The NUL ends the keyword and is added on its own, since a literal would stop there. The
        // body is 4 + 7 + 1 + 989 = 1001 bytes.
        const std::string body = "tEXtComment" + std::string(1, '\0') + std::string(989, 'x');
        ByteWriter chunk;
        // A PNG chunk's length leaves out its type, so 997 is written for the 1001 bytes, while
        // the CRC below covers type and data together.
        chunk.Be(static_cast<std::uint32_t>(body.size() - 4), 4).Text(body);
        chunk.Be(static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())),
                 4);
        text += chunk.s;
    }
    // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk (length 4, type 4, data 13, CRC
    // 4). IHDR must stay first, so the text goes in right behind it.
    return png.substr(0, 33) + text + png.substr(33);
}

// `pages` pages of one grey pixel, each its own directory; with `loop`,
// the last directory's next is the first again.
std::string TiffPages(int pages, bool loop = false) {
    return TiffGreyPages(std::vector<TiffPage>(static_cast<std::size_t>(pages), {1, 1, 0x80}),
                         false, loop);
}

// `heif-enc`'s HEIF or AVIF of a 64 x 64 picture; empty without heif-enc.
std::string HeifEncoded(const std::string& dir, bool avif) {
    const std::string png = dir + "/.heif-source.png";
    const std::string out = dir + (avif ? "/.still.avif" : "/.still.heic");
    if (!fixtures::Write(png, fixtures::Describe("PNG", 3, 64, 64)) ||
        std::system(("heif-enc -q 50 " + std::string(avif ? "-A " : "") + png + " -o " + out +
                     " >/dev/null 2>&1")
                        .c_str()) != 0) {
        return "";
    }
    std::string bytes = fixtures::ReadBytes(out);
    std::remove(png.c_str());
    std::remove(out.c_str());
    return bytes;
}

// HeifEncoded's file, its image's size (its ispe box) then claiming
// side x side.
std::string ClaimingHeif(const std::string& dir, bool avif, std::uint32_t side) {
    std::string bytes = HeifEncoded(dir, avif);
    const std::size_t ispe = bytes.find("ispe");
    if (ispe == std::string::npos) {
        return "";
    }
    PutBe32(bytes, ispe + 8, side);
    PutBe32(bytes, ispe + 12, side);
    return bytes;
}

// A 64 x 64 PNG whose iCCP chunk inflates to `inflated` zero bytes.
std::string PngProfileBomb(const std::string& png, std::size_t inflated) {
    const std::vector<Bytef> zeros(inflated, 0);
    uLongf packed = compressBound(static_cast<uLong>(inflated));
    std::vector<Bytef> z(packed);
    if (compress2(z.data(), &packed, zeros.data(), static_cast<uLong>(inflated), 9) != Z_OK) {
        return "";
    }
    const std::string body = "iCCPbomb" + std::string(2, '\0') +
                             std::string(reinterpret_cast<const char*>(z.data()), packed);
    ByteWriter chunk;
    chunk.Be(static_cast<std::uint32_t>(body.size() - 4), 4).Text(body);
    chunk.Be(static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())),
             4);
    return png.substr(0, 33) + chunk.s + png.substr(33);
}

// A bare JPEG XL codestream whose header claims w x h (sizes of default
// metadata, bits least significant first), then `data`.
std::string JxlClaiming(std::uint32_t w, std::uint32_t h, const std::string& data) {
    std::vector<int> bits;
    const auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            bits.push_back(static_cast<int>((v >> i) & 1));
        }
    };
    // A size less one, in the smallest of the four widths that holds it.
    const auto size = [&](std::uint32_t v) {
        const int widths[4] = {9, 13, 18, 30};
        for (std::uint32_t selector = 0; selector < 4; ++selector) {
            if (v - 1 < (std::uint64_t{1} << widths[selector])) {
                put(selector, 2);
                put(v - 1, widths[selector]);
                return;
            }
        }
    };
    put(0, 1);  // not a small size
    size(h);
    put(0, 3);  // no ratio: the width follows
    size(w);
    put(1, 1);  // every metadata field its default
    std::string bytes = "\xFF\x0A";
    for (std::size_t at = 0; at < bits.size(); at += 8) {
        unsigned byte = 0;
        for (std::size_t i = 0; i < 8 && at + i < bits.size(); ++i) {
            byte |= static_cast<unsigned>(bits[at + i]) << i;
        }
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes + data;
}

// cjxl's JPEG XL of `desc` written as a PNG; empty without cjxl.
std::string Cjxl(const std::string& dir, const fixtures::ImageDesc& desc) {
    const std::string png = dir + "/.jxl-source.png";
    const std::string out = dir + "/.written.jxl";
    if (!fixtures::Write(png, desc) ||
        std::system(("cjxl -d 1 " + png + " " + out + " >/dev/null 2>&1").c_str()) != 0) {
        return "";
    }
    std::string bytes = fixtures::ReadBytes(out);
    std::remove(png.c_str());
    std::remove(out.c_str());
    return bytes;
}

// A lossless JPEG XL animation on a side x side canvas: a first frame of
// it whole, then `frames` - 1 frames of one pixel each; empty without
// libjxl's encoder.
std::string JxlFrames(int side, int frames) {
#if defined(HOSTILE_HAVE_JXL)
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = info.ysize = static_cast<std::uint32_t>(side);
    info.num_color_channels = 3;
    info.uses_original_profile = JXL_TRUE;
    info.have_animation = JXL_TRUE;
    info.animation.tps_numerator = 10;
    info.animation.tps_denominator = 1;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    bool ok = JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
              JxlEncoderSetColorEncoding(encoder, &srgb) == JXL_ENC_SUCCESS &&
              JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS &&
              JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1) ==
                  JXL_ENC_SUCCESS;
    const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const std::vector<std::uint8_t> whole(static_cast<std::size_t>(side) * side * 3, 100);
    const std::uint8_t pixel[3] = {200, 50, 0};
    std::string out(1 << 20, '\0');
    std::size_t used = 0;
    const auto drain = [&] {
        for (;;) {
            auto* next = reinterpret_cast<std::uint8_t*>(&out[used]);
            std::size_t room = out.size() - used;
            const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &room);
            used = static_cast<std::size_t>(next - reinterpret_cast<std::uint8_t*>(&out[0]));
            if (status != JXL_ENC_NEED_MORE_OUTPUT) {
                return status == JXL_ENC_SUCCESS;
            }
            out.resize(out.size() * 2);
        }
    };
    for (int f = 0; ok && f < frames; ++f) {
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.duration = 1;
        if (f > 0) {
            header.layer_info.have_crop = JXL_TRUE;
            header.layer_info.crop_x0 = f % side;
            header.layer_info.crop_y0 = f / side % side;
            header.layer_info.xsize = header.layer_info.ysize = 1;
        }
        ok = JxlEncoderSetFrameHeader(settings, &header) == JXL_ENC_SUCCESS &&
             JxlEncoderAddImageFrame(settings, &format, f > 0 ? pixel : whole.data(),
                                     f > 0 ? 3 : whole.size()) == JXL_ENC_SUCCESS &&
             (f % 1000 != 0 || drain());
    }
    JxlEncoderCloseInput(encoder);
    ok = ok && drain();
    JxlEncoderDestroy(encoder);
    out.resize(used);
    return ok ? out : "";
#else
    (void)side;
    (void)frames;
    return "";
#endif
}

// A file as GDAL writes `desc`, the colour profile `profile` embedded.
std::string WithProfile(const std::string& dir, fixtures::ImageDesc desc, const char* extension,
                        const std::vector<std::uint8_t>& profile) {
    desc.options.push_back(samples::ProfileOption(profile));
    return Written(dir, desc, extension);
}

// Empty bytes are how the makers above report failure, so they are turned into a message naming
// the file and a false that ends the chain in main.
bool Put(const std::string& path, const std::string& bytes) {
    if (bytes.empty()) {
        std::fprintf(stderr, "make-hostile: could not make %s\n", path.c_str());
        return false;
    }
    fixtures::WriteBytes(path, bytes);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-hostile DIR\n");
        return 2;
    }
    const std::string d = argv[1];
    fixtures::ImageDesc webp;
    webp.driver = "WEBP";
    webp.width = 2000;
    webp.height = 1500;
    webp.options = {"LOSSLESS=YES"};
    fixtures::ImageDesc jp2;
    jp2.driver = "JP2OpenJPEG";
    jp2.width = jp2.height = 1024;
    jp2.options = {"BLOCKXSIZE=512", "BLOCKYSIZE=512"};
    const auto flat = [](int, int, int) { return std::uint8_t{200}; };
    fixtures::ImageDesc progressive = fixtures::Describe("JPEG", 3, 9300, 9300, {"PROGRESSIVE=ON"});
    progressive.sample = flat;
    fixtures::ImageDesc wide =
        fixtures::Describe("JP2OpenJPEG", 3, 4096, 1024, {"BLOCKXSIZE=1024", "BLOCKYSIZE=1024"});
    fixtures::ImageDesc small =
        fixtures::Describe("JP2OpenJPEG", 3, 2048, 2048, {"BLOCKXSIZE=256", "BLOCKYSIZE=256"});
    fixtures::ImageDesc whole =
        fixtures::Describe("JP2OpenJPEG", 3, 4096, 4096, {"BLOCKXSIZE=4096", "BLOCKYSIZE=4096"});
    whole.sample = flat;
    const std::string png = Written(d, fixtures::Describe("PNG", 3, 2000, 1500), ".png");
    const auto photo = [](const char* driver) { return fixtures::Describe(driver, 3, 2000, 1500); };
    const std::vector<std::uint8_t> stepped = madeprofiles::SteppedRgbProfile(60000);
    const std::string jxl = Cjxl(d, fixtures::Describe("PNG", 3, 4000, 3000));
    const std::string heic = HeifEncoded(d, false);
    const std::string avif = HeifEncoded(d, true);
    const std::vector<std::uint8_t> grids = madeprofiles::SteppedRgbProfile(4, true);
    const std::string steppedBytes(stepped.begin(), stepped.end());
    const std::string gridBytes(grids.begin(), grids.end());
    const std::string webpStill = SmallFile(d, "WEBP", ".webp", {"LOSSLESS=YES"});
    const std::string jp2Still = SmallFile(d, "JP2OpenJPEG", ".jp2");
    const std::string smallGif = Gif(64, 64, 1);
    fixtures::ImageDesc profiled = fixtures::Describe("PNG", 3, 640, 480);
    profiled.options.push_back(samples::ProfileOption(stepped));
    const std::string junk(100000, '\x5A');
    const std::string xpmClaim =
        "/* XPM */\nstatic char *x[] = {\n\"30000 30000 1 1\",\n\"a c #336699\",\n\"" +
        std::string(30000, 'a') + "\",\n};\n";
    const bool ok =
        Put(d + "/png-text-2GiB.png", PngTextChunkClaiming(0x7FFFFFFF)) &&
        Put(d + "/jp2-4096-codeblock-a-sample.jp2",
            PatchedJp2(
                d, 4096, 4096,
                {"RESOLUTIONS=1", "CODEBLOCK_WIDTH=4", "CODEBLOCK_HEIGHT=4", "PRECINCTS={1,1}"})) &&
        Put(d + "/jp2-4096x1024-4-tiles-no-eoc.jp2", Written(d, wide, ".jp2", 2)) &&
        Put(d + "/jp2-2048-64-tiles-no-eoc.jp2", Written(d, small, ".jp2", 2)) &&
        Put(d + "/gif-200000-frames.gif", Gif(1, 1, 200000)) &&
        Put(d + "/gif-10M-subblocks.gif", GifWithComment(1, 1, 1, 10000000)) &&
        Put(d + "/gif-65535-screen.gif", GifOnScreen(65535, 65535, 0, {{0, 0, 1, 1}})) &&
        Put(d + "/jpeg-scan-each-9300.jpg", FlatJpeg(9300, 9300, 0x11, true)) &&
        Put(d + "/jpeg-padded-65500.jpg",
            ClaimingJpeg(FlatJpeg(64, 64, 0x11, false, 260000), 65500, 65500)) &&
        Put(d + "/ok-png-text-2000x1500.png", PngWithText(png, 20)) &&
        Put(d + "/ok-jp2-4096-64-codeblocks.jp2", Written(d, whole, ".jp2")) &&
        Put(d + "/ok-jp2-4096x1024-4-tiles.jp2", Written(d, wide, ".jp2")) &&
        Put(d + "/ok-gif-500-3-frames-comments.gif", GifWithComment(500, 500, 3, 1000)) &&
        Put(d + "/ok-jpeg-progressive-9300.jpg", Written(d, progressive, ".jpg")) &&
        Put(d + "/ok-jpeg-scan-each-9300-420.jpg", FlatJpeg(9300, 9300, 0x22, true)) &&
        Put(d + "/jp2-60000-1024-tiles.jp2", PatchedJp2(d, 60000, 1875)) &&
        Put(d + "/jp2-60000-one-tile.jp2", PatchedJp2(d, 60000, 60000)) &&
        Put(d + "/webp-lossless-16383.webp", PatchedWebp(d, 16383)) &&
        Put(d + "/bmp-rle8-30000.bmp", Bmp(30000, 30000, 1, Rle8(30000, 30000))) &&
        Put(d + "/gif-9999-12-frames.gif", Gif(9999, 9999, 12, true)) &&
        Put(d + "/png-interlaced-30000.png", PngHeader(30000, 30000, 8, 2, true)) &&
        Put(d + "/png-interlaced-1bit-30000.png", PngHeader(30000, 30000, 1, 0, true)) &&
        Put(d + "/bmp-6x2147483647.bmp", Bmp(6, 2147483647, 0, "")) &&
        Put(d + "/bmp-3000000x2000000.bmp", Bmp(3000000, 2000000, 0, std::string(24000, '\0'))) &&
        Put(d + "/tiff-deflate-cmyk-256x536871168.tif",
            ClaimingTiff(256, 536871168, 4, 8, 0, 30)) &&
        Put(d + "/tiff-deflate-cmyk-16777216x256.tif",
            ClaimingTiff(16777216, 256, 4, 8, 0, 2000)) &&
        Put(d + "/tiff-100M-strips-tables-past-end.tif", ClaimingTiff(8, 100000000, 1, 1, 1, 0)) &&
        Put(d + "/tiff-100M-strips-2MB.tif", ClaimingTiff(1, 100000000, 1, 1, 1, 2000000)) &&
        Put(d + "/tiff-deflate-100M-strips-2MB.tif",
            ClaimingTiff(1, 100000000, 1, 8, 1, 2000000)) &&
        fixtures::Write(d + "/ok-tiff-deflate-2000x1500.tif",
                        fixtures::Describe("GTiff", 3, 2000, 1500, {"COMPRESS=DEFLATE"})) &&
        Put(d + "/gif-5000-frames.gif", Gif(1, 1, 5000)) &&
        Put(d + "/tiff-5000-pages.tif", TiffPages(5000)) &&
        Put(d + "/tiff-100000-pages.tif", TiffPages(100000)) &&
        Put(d + "/tiff-5000-pages-looping.tif", TiffPages(5000, true)) &&
        Put(d + "/heic-claiming-65535.heic", ClaimingHeif(d, false, 65535)) &&
        Put(d + "/avif-claiming-65535.avif", ClaimingHeif(d, true, 65535)) &&
        Put(d + "/heic-claiming-8000.heic", ClaimingHeif(d, false, 8000)) &&
        Put(d + "/png-profile-inflating-512MiB.png",
            PngProfileBomb(Written(d, fixtures::Describe("PNG", 3, 64, 64), ".png"), 512u << 20)) &&
        Put(d + "/heic-grid-65025-tiles-1x1.heic", HeifGrid(heic, 255, 255, 1, 1)) &&
        Put(d + "/avif-grid-65025-tiles-1x1.avif", HeifGrid(avif, 255, 255, 1, 1)) &&
        Put(d + "/heic-grid-65025-tiles-16320.heic", HeifGrid(heic, 255, 255, 16320, 16320)) &&
        Put(d + "/heic-grid-4096-tiles-4096.heic", HeifGrid(heic, 64, 64, 4096, 4096)) &&
        Put(d + "/heic-grid-of-itself.heic", HeifGrid(heic, 1, 1, 64, 64, true)) &&
        Put(d + "/heic-grid-2-tiles-claiming-65535.heic", HeifGrid(heic, 1, 2, 65535, 65535)) &&
        Put(d + "/ok-heic-grid-4-tiles-128.heic", HeifGrid(heic, 2, 2, 128, 128)) &&
        Put(d + "/jpeg-profile-60000-steps.jpg", WithProfile(d, photo("JPEG"), ".jpg", stepped)) &&
        Put(d + "/png-profile-4-grids-of-15-inputs.png",
            WithProfile(d, photo("PNG"), ".png", madeprofiles::SteppedRgbProfile(4, true))) &&
        Put(d + "/tiff-profile-60000-steps.tif", WithProfile(d, photo("GTiff"), ".tif", stepped)) &&
        Put(d + "/jxl-claiming-1073741824-square.jxl",
            JxlClaiming(1u << 30, 1u << 30, std::string(100000, '\x5A'))) &&
        Put(d + "/jxl-claiming-4000-junk.jxl",
            JxlClaiming(4000, 4000, std::string(100000, '\x5A'))) &&
        Put(d + "/jxl-cut-4000x3000.jxl", jxl.substr(0, jxl.size() / 2)) &&
        Put(d + "/ok-jxl-4000x3000.jxl", jxl) &&
        Put(d + "/jxl-100000-frames-1000.jxl", JxlFrames(1000, 100000)) &&
        // Profiles of many steps and of large grids, in every format that
        // carries one.
        Put(d + "/webp-profile-60000-steps.webp",
            WebpWithProfile(webpStill, 64, 64, steppedBytes)) &&
        Put(d + "/webp-profile-4-grids-of-15-inputs.webp",
            WebpWithProfile(webpStill, 64, 64, gridBytes)) &&
        Put(d + "/gif-profile-60000-steps.gif", GifWithProfile(smallGif, steppedBytes)) &&
        Put(d + "/gif-profile-4-grids-of-15-inputs.gif", GifWithProfile(smallGif, gridBytes)) &&
        Put(d + "/bmp-v5-profile-60000-steps.bmp", BmpV5(steppedBytes, "MBED")) &&
        Put(d + "/bmp-v5-profile-4-grids-of-15-inputs.bmp", BmpV5(gridBytes, "MBED")) &&
        Put(d + "/jp2-profile-60000-steps.jp2", Jp2WithProfile(jp2Still, steppedBytes)) &&
        Put(d + "/jp2-profile-4-grids-of-15-inputs.jp2", Jp2WithProfile(jp2Still, gridBytes)) &&
        Put(d + "/jpeg-profile-4-grids-of-15-inputs.jpg",
            WithProfile(d, photo("JPEG"), ".jpg", grids)) &&
        Put(d + "/tiff-profile-4-grids-of-15-inputs.tif",
            WithProfile(d, photo("GTiff"), ".tif", grids)) &&
        Put(d + "/png-profile-60000-steps.png", WithProfile(d, photo("PNG"), ".png", stepped)) &&
        Put(d + "/jxl-profile-60000-steps.jxl", Cjxl(d, profiled)) &&
        // HEIF and AVIF: the grids and claims again as AVIF, and files cut
        // short (an extent past the end).
        Put(d + "/avif-claiming-8000.avif", ClaimingHeif(d, true, 8000)) &&
        Put(d + "/avif-grid-4096-tiles-4096.avif", HeifGrid(avif, 64, 64, 4096, 4096)) &&
        Put(d + "/avif-grid-of-itself.avif", HeifGrid(avif, 1, 1, 64, 64, true)) &&
        Put(d + "/avif-grid-2-tiles-claiming-65535.avif", HeifGrid(avif, 1, 2, 65535, 65535)) &&
        Put(d + "/ok-avif-grid-4-tiles-128.avif", HeifGrid(avif, 2, 2, 128, 128)) &&
        Put(d + "/heic-cut-in-half.heic", heic.substr(0, heic.size() / 2)) &&
        Put(d + "/avif-cut-in-half.avif", avif.substr(0, avif.size() / 2)) &&
        Put(d + "/heic-grid-4-tiles-cut.heic",
            [&] {
                const std::string grid = HeifGrid(heic, 2, 2, 128, 128);
                return grid.substr(0, grid.size() * 4 / 5);
            }()) &&
        // JPEG XL: more claims, a header alone, and the frames of a page
        // far into an animation.
        Put(d + "/jxl-claiming-65535-square-junk.jxl", JxlClaiming(65535, 65535, junk)) &&
        Put(d + "/jxl-claiming-1x1073741824.jxl", JxlClaiming(1, 1u << 30, junk)) &&
        Put(d + "/jxl-header-only.jxl", jxl.substr(0, 16)) &&
        Put(d + "/jxl-10000-frames-1000.jxl", JxlFrames(1000, 10000)) &&
        // Rows claimed far beyond what the file holds, drawn by area.
        Put(d + "/bmp-rle4-30000.bmp", Bmp(30000, 30000, 2, Rle4(30000, 30000), 4)) &&
        Put(d + "/png-1x2147483647.png", PngHeader(1, 2147483647, 8, 0, false)) &&
        Put(d + "/pgm-1x2147483647.pgm", "P5\n1 2147483647\n255\n" + std::string(1000, '\x80')) &&
        Put(d + "/pbm-plain-30000.pbm", "P1\n30000 30000\n" + std::string(20000, '1')) &&
        Put(d + "/xpm-30000-3-rows.xpm", xpmClaim) &&
        Put(d + "/tiff-one-strip-8x100M-1000-bytes.tif",
            ClaimingTiff(8, 100000000, 1, 1, 0, 1000)) &&
        Put(d + "/j2k-claiming-60000.j2k", J2k(60000, 60000, 60000, 60000)) &&
        Put(d + "/webp-lossless-header-16383.webp", WebpLossless(16383, 16383)) &&
        mkfifo((d + "/fifo").c_str(), 0600) == 0 &&
        fixtures::Write(d + "/ok-webp-2000x1500.webp", webp) &&
        fixtures::Write(d + "/ok-jp2-1024-4-tiles.jp2", jp2) &&
        WriteInterlacedPng(d + "/ok-png-interlaced-2000x1500.png", 2000, 1500) &&
        Put(d + "/ok-bmp-rle8-512.bmp", Bmp(512, 512, 1, Rle8(512, 512))) &&
        Put(d + "/ok-gif-500-3-frames.gif", Gif(500, 500, 3));
    return ok ? 0 : 1;
}
