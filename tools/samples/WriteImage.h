// Writes a generated image through a MEM dataset and GDAL's CreateCopy, as
// the sample and corpus generators need.
#ifndef READIMAGE_TOOLS_SAMPLES_WRITEIMAGE_H
#define READIMAGE_TOOLS_SAMPLES_WRITEIMAGE_H

#include <gdal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace samples {

struct Image {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::function<std::uint8_t(int band, int x, int y)> pixel;
    std::function<GDALColorEntry(int index)> palette;  // 256 entries on band 1 when set
    bool alphaLast = false;
};

inline bool WriteImage(const std::string& path, const char* driver, const Image& image,
                       std::vector<const char*> options) {
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", image.width, image.height,
                                  image.bands, GDT_Byte, nullptr);
    if (mem == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width));
    bool ok = true;
    for (int b = 1; b <= image.bands && ok; ++b) {
        for (int y = 0; y < image.height && ok; ++y) {
            for (int x = 0; x < image.width; ++x) {
                row[static_cast<std::size_t>(x)] = image.pixel(b, x, y);
            }
            ok = GDALRasterIO(GDALGetRasterBand(mem, b), GF_Write, 0, y, image.width, 1, row.data(),
                              image.width, 1, GDT_Byte, 0, 0) == CE_None;
        }
    }
    if (ok && image.palette) {
        GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
        for (int i = 0; i < 256; ++i) {
            const GDALColorEntry e = image.palette(i);
            GDALSetColorEntry(table, i, &e);
        }
        GDALSetRasterColorTable(GDALGetRasterBand(mem, 1), table);
        GDALDestroyColorTable(table);
    }
    if (ok && image.alphaLast) {
        GDALSetRasterColorInterpretation(GDALGetRasterBand(mem, image.bands), GCI_AlphaBand);
    }
    GDALDatasetH out = nullptr;
    if (ok) {
        options.push_back(nullptr);
        out = GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), mem, FALSE,
                             const_cast<char**>(options.data()), nullptr, nullptr);
    }
    GDALClose(mem);
    if (out == nullptr) {
        return false;
    }
    GDALClose(out);
    return true;
}

}  // namespace samples

#endif
