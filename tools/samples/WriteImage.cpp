/*
 * Fills an in-memory GDAL raster from an ImageDesc one row at a time, adds colour interpretations
 * and a palette, and has the target driver copy the result to a file. Describe and ProfileOption
 * only prepare the description and its options; Write does the dataset work. The options go to the
 * copy, not to the in-memory raster.
 */
#include "WriteImage.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace samples {

std::uint8_t Pattern(int band, int x, int y) {
    // The cast wraps modulo 256: band 1 at x 2, y 3 sums to 470 and gives 214.
    return static_cast<std::uint8_t>(band * 67 + x * 29 + y * 113 + (x * y) % 7);
}

ImageDesc Describe(const std::string& driver, int bands, int width, int height,
                   std::vector<std::string> options) {
    ImageDesc desc;
    desc.driver = driver;
    desc.width = width;
    desc.height = height;
    desc.bands = bands;
    desc.options = std::move(options);
    // The loop runs only for a single band. Since 37 is odd, i * 37 % 256 takes each value once,
    // so no two entries match.
    for (int i = 0; bands == 1 && i < 256; ++i) {
        desc.palette.push_back(RGB{static_cast<short>(i * 37 % 256), static_cast<short>(255 - i),
                                   static_cast<short>(i * 3 % 256)});
    }
    return desc;
}

std::string ProfileOption(const std::vector<std::uint8_t>& profile) {
    char* text = CPLBase64Encode(static_cast<int>(profile.size()), profile.data());
    const std::string option = std::string("SOURCE_ICC_PROFILE=") + text;
    // The encoded text is allocated by CPL and must go back through CPLFree.
    CPLFree(text);
    return option;
}

bool Write(const std::string& path, const ImageDesc& desc) {
    GDALAllRegister();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDriverH target = GDALGetDriverByName(desc.driver.c_str());
    if (mem == nullptr || target == nullptr) {
        return false;
    }
    GDALDatasetH ds = GDALCreate(mem, "", desc.width, desc.height, desc.bands, desc.type, nullptr);
    if (ds == nullptr) {
        return false;
    }
    const int sampleBytes = GDALGetDataTypeSizeBytes(desc.type);
    std::vector<unsigned char> row(static_cast<std::size_t>(desc.width) * sampleBytes);
    for (int b = 1; b <= desc.bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        for (int y = 0; y < desc.height; ++y) {
            for (int x = 0; x < desc.width; ++x) {
                unsigned char* at = &row[static_cast<std::size_t>(x) * sampleBytes];
                // `wide` counts only for GDT_UInt16; with other types it is ignored and the byte
                // path runs.
                if (desc.wide && desc.type == GDT_UInt16) {
                    const std::uint16_t v = desc.wide(b, x, y);
                    std::memcpy(at, &v, sizeof v);
                    continue;
                }
                const std::uint8_t v = desc.sample ? desc.sample(b, x, y) : Pattern(b, x, y);
                // Repeating the byte scales it to the wider range: 0x12 becomes 0x1212 in 16 bits,
                // which is 0x12 * 257.
                std::fill_n(at, sampleBytes, v);
            }
            if (GDALRasterIO(band, GF_Write, 0, y, desc.width, 1, row.data(), desc.width, 1,
                             desc.type, 0, 0) != CE_None) {
                GDALClose(ds);
                return false;
            }
        }
        // A list shorter than the bands leaves the remaining ones as they are.
        if (static_cast<std::size_t>(b) <= desc.interpretation.size()) {
            GDALSetRasterColorInterpretation(band, desc.interpretation[b - 1]);
        }
    }
    if (!desc.palette.empty()) {
        GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
        for (std::size_t i = 0; i < desc.palette.size(); ++i) {
            GDALColorEntry e{desc.palette[i].r, desc.palette[i].g, desc.palette[i].b, 255};
            GDALSetColorEntry(table, static_cast<int>(i), &e);
        }
        GDALSetRasterColorTable(GDALGetRasterBand(ds, 1), table);
        GDALDestroyColorTable(table);
    }
    char** options = nullptr;
    for (const auto& o : desc.options) {
        options = CSLAddString(options, o.c_str());
    }
    // Keeps GDAL from printing while still recording the last error for the caller.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // FALSE lets the driver approximate what its format cannot hold exactly.
    GDALDatasetH out = GDALCreateCopy(target, path.c_str(), ds, FALSE, options, nullptr, nullptr);
    CPLPopErrorHandler();
    CSLDestroy(options);
    GDALClose(ds);
    if (out == nullptr) {
        return false;
    }
    // Closing flushes the file and may write the side file, so the removal has to come after it.
    GDALClose(out);
    // Drivers that cannot keep everything write it to a side file; a
    // generated image is the file alone.
    std::remove((path + ".aux.xml").c_str());
    return true;
}

}  // namespace samples
