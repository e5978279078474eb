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

#include "Fixtures.h"
#include "HandMade.h"

namespace {

using namespace handmade;

void PutBe32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    }
}

// The bytes of a 64 x 64 image as GDAL's `driver` writes it, under a name
// ending in `extension` (the JPEG 2000 driver goes by it); empty on failure.
std::string SmallFile(const std::string& dir, const char* driver, const char* extension,
                      std::vector<std::string> options = {}) {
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
    const std::size_t siz = bytes.find("\xFF\x4F\xFF\x51");
    if (ihdr == std::string::npos || siz == std::string::npos) {
        return "";
    }
    PutBe32(bytes, ihdr + 4, side);
    PutBe32(bytes, ihdr + 8, side);
    PutBe32(bytes, siz + 8, side);
    PutBe32(bytes, siz + 12, side);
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
    std::memcpy(&bits, &bytes[vp8l + 9], 4);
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
    return bytes.substr(0, bytes.size() - std::min(cut, bytes.size()));
}

// A PNG with `chunks` text chunks of 1000 bytes after its header.
std::string PngWithText(const std::string& png, int chunks) {
    std::string text;
    for (int i = 0; i < chunks; ++i) {
        const std::string body = "tEXtComment" + std::string(1, '\0') + std::string(989, 'x');
        ByteWriter chunk;
        chunk.Be(static_cast<std::uint32_t>(body.size() - 4), 4).Text(body);
        chunk.Be(static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())),
                 4);
        text += chunk.s;
    }
    return png.substr(0, 33) + text + png.substr(33);
}

// `pages` pages of one grey pixel, each its own directory, all sharing one
// strip.
std::string TiffPages(int pages) {
    ByteWriter t;
    t.Text(std::string("II*\0", 4)).Le(8, 4);
    constexpr std::uint32_t kDirectory = 2 + 9 * 12 + 4;
    const std::uint32_t strip = 8 + kDirectory * static_cast<std::uint32_t>(pages);
    for (int p = 0; p < pages; ++p) {
        const std::uint32_t next = p + 1 < pages ? 8 + kDirectory * (p + 1) : 0;
        t.Le(9, 2);
        const std::uint32_t tags[9][3] = {{256, 4, 1}, {257, 4, 1}, {258, 3, 8},
                                          {259, 3, 1}, {262, 3, 1}, {273, 4, strip},
                                          {277, 3, 1}, {278, 4, 1}, {279, 4, 1}};
        for (const auto& tag : tags) {
            t.Le(tag[0], 2).Le(tag[1], 2).Le(1, 4).Le(tag[2], 4);
        }
        t.Le(next, 4);
    }
    return t.s + std::string(1, '\x80');
}

// `heif-enc`'s HEIF or AVIF of a small picture, its image's size (its ispe
// box) then claiming side x side; empty without heif-enc.
std::string ClaimingHeif(const std::string& dir, bool avif, std::uint32_t side) {
    const std::string png = dir + "/.heif-source.png";
    const std::string out = dir + (avif ? "/.claim.avif" : "/.claim.heic");
    if (!fixtures::Write(png, fixtures::Describe("PNG", 3, 64, 64)) ||
        std::system(("heif-enc -q 50 " + png + " -o " + out + " >/dev/null 2>&1").c_str()) != 0) {
        return "";
    }
    std::string bytes = fixtures::ReadBytes(out);
    std::remove(png.c_str());
    std::remove(out.c_str());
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
        Put(d + "/heic-claiming-65535.heic", ClaimingHeif(d, false, 65535)) &&
        Put(d + "/avif-claiming-65535.avif", ClaimingHeif(d, true, 65535)) &&
        Put(d + "/heic-claiming-8000.heic", ClaimingHeif(d, false, 8000)) &&
        Put(d + "/png-profile-inflating-512MiB.png",
            PngProfileBomb(Written(d, fixtures::Describe("PNG", 3, 64, 64), ".png"), 512u << 20)) &&
        mkfifo((d + "/fifo").c_str(), 0600) == 0 &&
        fixtures::Write(d + "/ok-webp-2000x1500.webp", webp) &&
        fixtures::Write(d + "/ok-jp2-1024-4-tiles.jp2", jp2) &&
        WriteInterlacedPng(d + "/ok-png-interlaced-2000x1500.png", 2000, 1500) &&
        Put(d + "/ok-bmp-rle8-512.bmp", Bmp(512, 512, 1, Rle8(512, 512))) &&
        Put(d + "/ok-gif-500-3-frames.gif", Gif(500, 500, 3));
    return ok ? 0 : 1;
}
