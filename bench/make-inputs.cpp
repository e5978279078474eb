// Writes the inputs of bench/compare into a cache folder: large images with
// real variation (gradients plus noise), made once.
// Usage: make-inputs DIR
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <sys/stat.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "WriteImage.h"

namespace {

// A hash of position and band with no state, so a pixel gets the same value in every run and in
// any order of calls. The unsigned products wrap by definition; the top byte of the result gives 0
// to 255.
std::uint8_t Noise(std::uint32_t x, std::uint32_t y, std::uint32_t band) {
    std::uint32_t h = x * 374761393u + y * 668265263u + band * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<std::uint8_t>(h >> 24);
}

// Bands count from 1: the first rises along x, the second along y, the third along both, and any
// other falls from 127 to 0 along x. The noise adds -16 to 15, so the sum can leave the byte range
// and is clamped. At x = 4000 of 8000, band 1 has gradient 127 and ends between 111 and 142.
std::uint8_t Sample(int band, int x, int y, int width, int height) {
    const int gradient = band == 1   ? x * 255 / width
                         : band == 2 ? y * 255 / height
                         : band == 3 ? (x + y) * 255 / (width + height)
                                     : (width - x) * 127 / width;
    const int v = gradient + (Noise(x, y, band) >> 3) - 16;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Tells the makers below that a file is done. They write under another name and rename at the end,
// so a run that was cut short leaves nothing under the final name.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Diagonal steps of 16-pixel blocks, with the low three bits flipped by noise; % binds tighter
// than ^, so the result stays within 0 to 255. At x = 160, y = 32 the base is 10 + 2 = 12 and the
// index falls in 8 to 15.
std::uint8_t PaletteIndex(int x, int y) {
    return static_cast<std::uint8_t>((x / 16 + y / 16) % 256 ^ (Noise(x, y, 9) & 7));
}

// Fills `ds` row by row, so that no input has to fit in memory.
bool Fill(GDALDatasetH ds, int bands) {
    const int width = GDALGetRasterXSize(ds);
    const int height = GDALGetRasterYSize(ds);
    // One row of every band, band after band: at width 20000 with 3 bands, 60000 bytes.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * bands);
    for (int y = 0; y < height; ++y) {
        for (int b = 0; b < bands; ++b) {
            for (int x = 0; x < width; ++x) {
                row[static_cast<std::size_t>(b) * width + x] = Sample(b + 1, x, y, width, height);
            }
        }
        // The last argument sets the bands width bytes apart, matching the layout of row; the null
        // band list means bands 1 to bands in order.
        if (GDALDatasetRasterIO(ds, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Byte, bands,
                                nullptr, 0, 0, width) != CE_None) {
            return false;
        }
    }
    return true;
}

bool MakeTiff(const std::string& path, int width, int height, int bands,
              std::vector<const char*> options) {
    if (Exists(path)) {
        return true;
    }
    std::printf("make-inputs: %s\n", path.c_str());
    std::fflush(stdout);
    options.push_back("BIGTIFF=IF_SAFER");
    // GDAL reads the options up to a null pointer, so this must be the last one added.
    options.push_back(nullptr);
    const std::string temp = path + ".partial";
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), temp.c_str(), width, height, bands,
                                 GDT_Byte, const_cast<char**>(options.data()));
    const bool ok = ds != nullptr && Fill(ds, bands);
    if (ds != nullptr) {
        // Closing writes out the blocks still cached, so it has to come before the rename. It is
        // also done after a failed Fill, to release the dataset.
        GDALClose(ds);
    }
    return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

// A baseline JPEG (GDAL's JPEG driver copies; it does not create), through
// a temporary uncompressed TIFF.
bool MakeJpeg(const std::string& path, int width, int height) {
    if (Exists(path)) {
        return true;
    }
    const std::string source = path + ".source.tif";
    // Goes by MakeTiff's own rules, so a finished source left by an interrupted run is used again.
    if (!MakeTiff(source, width, height, 3, {})) {
        return false;
    }
    std::printf("make-inputs: %s\n", path.c_str());
    std::fflush(stdout);
    GDALDatasetH from = GDALOpen(source.c_str(), GA_ReadOnly);
    const char* options[] = {"QUALITY=90", nullptr};
    const std::string temp = path + ".partial";
    GDALDatasetH to = from == nullptr
                          ? nullptr
                          : GDALCreateCopy(GDALGetDriverByName("JPEG"), temp.c_str(), from, FALSE,
                                           const_cast<char**>(options), nullptr, nullptr);
    const bool ok = to != nullptr;
    if (to != nullptr) {
        GDALClose(to);
    }
    if (from != nullptr) {
        GDALClose(from);
    }
    // Removed whether or not the copy worked, and only after both datasets are closed. At 8000 x
    // 6000 it holds 144 MB of samples.
    std::remove(source.c_str());
    return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

// A JPEG with a restart marker every row of MCUs, as many cameras write
// it, through libjpeg (GDAL's driver writes no markers).
bool MakeRestartJpeg(const std::string& path, int width, int height) {
    if (Exists(path)) {
        return true;
    }
    std::printf("make-inputs: %s\n", path.c_str());
    std::fflush(stdout);
    samples::ImageDesc desc;
    desc.width = width;
    desc.height = height;
    desc.bands = 3;
    // Width and height are captured by value because Sample needs them for its gradients, while
    // the callback is given only band and position.
    desc.sample = [=](int band, int x, int y) { return Sample(band, x, y, width, height); };
    samples::JpegCoding coding;
    coding.restartRows = 1;
    const std::string temp = path + ".partial";
    return samples::WriteJpeg(temp, desc, coding) && std::rename(temp.c_str(), path.c_str()) == 0;
}

bool MakePng(const std::string& path, int side, int bands, bool palette) {
    if (Exists(path)) {
        return true;
    }
    std::printf("make-inputs: %s\n", path.c_str());
    std::fflush(stdout);
    samples::ImageDesc image;
    image.driver = "PNG";
    image.width = side;
    image.height = side;
    image.bands = bands;
    if (palette) {
        // The band is ignored: a palette image has one band, and its samples are indices into the
        // 256 entries filled in below.
        image.sample = [](int, int x, int y) { return PaletteIndex(x, y); };
        for (int i = 0; i < 256; ++i) {
            image.palette.push_back(samples::RGB{static_cast<short>(i),
                                                 static_cast<short>((i * 7) % 256),
                                                 static_cast<short>(255 - i)});
        }
    } else {
        image.sample = [side](int b, int x, int y) { return Sample(b, x, y, side, side); };
    }
    const std::string temp = path + ".partial";
    return samples::Write(temp, image) && std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-inputs DIR\n");
        return 2;
    }
    // Drivers must be registered before the makers look them up by name.
    GDALAllRegister();
    // Keeps GDAL from leaving .aux.xml files beside the images.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    // A block cache of 1 GiB; the shift is done in 64 bits to match the parameter.
    GDALSetCacheMax64(std::int64_t{1} << 30);
    const std::string d = argv[1];
    // Stops at the first file that fails. A later run passes over those already finished and
    // resumes at that one.
    const bool ok =
        MakePng(d + "/rgb-8000.png", 8000, 3, false) &&
        MakePng(d + "/palette-8000.png", 8000, 1, true) &&
        MakeTiff(d + "/cmyk-8000.tif", 8000, 8000, 4,
                 {"PHOTOMETRIC=CMYK", "COMPRESS=DEFLATE", "ZLEVEL=4"}) &&
        MakeTiff(
            d + "/rgb-20000-tiled.tif", 20000, 20000, 3,
            {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "COMPRESS=DEFLATE", "ZLEVEL=4"}) &&
        MakeTiff(d + "/rgb-20000-striped.tif", 20000, 20000, 3, {"COMPRESS=DEFLATE", "ZLEVEL=4"}) &&
        MakeTiff(d + "/rgb-12000-lzw.tif", 12000, 12000, 3, {"COMPRESS=LZW"}) &&
        MakeJpeg(d + "/rgb-8000x6000.jpg", 8000, 6000) &&
        MakeRestartJpeg(d + "/rgb-8000x6000-restarts.jpg", 8000, 6000) &&
        MakeTiff(d + "/tall-4000x4000.tif", 4000, 4000, 3, {"COMPRESS=DEFLATE", "ZLEVEL=4"}) &&
        MakeTiff(d + "/tall-4000x40000.tif", 4000, 40000, 3, {"COMPRESS=DEFLATE", "ZLEVEL=4"}) &&
        MakeTiff(d + "/tall-4000x160000.tif", 4000, 160000, 3, {"COMPRESS=DEFLATE", "ZLEVEL=4"});
    if (!ok) {
        std::fprintf(stderr, "make-inputs: %s\n", CPLGetLastErrorMsg());
        return 1;
    }
    return 0;
}
