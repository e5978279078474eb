// Reading a presented band: GDAL's samples, the dataset's held rows, or the
// band's own reader (BandPixels.h).
#include "BandRead.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace qvrs {
namespace {

// Stored samples of another depth (16-bit, or bytes of a lower depth), each
// rounded to the nearest of 256 levels: round(v * 255 / max).
class Scaled : public BandPixels {
  public:
    Scaled(GDALRasterBandH band, int max, bool swapped)
        : band_(band), max_(static_cast<std::uint32_t>(max)), swapped_(swapped) {}

    bool Read(const Window& w, void* buffer, const Spacing& at) override {
        const std::size_t count = static_cast<std::size_t>(w.bufXSize) * w.bufYSize;
        scratch_.resize(count);
        if (GDALRasterIO(band_, GF_Read, w.xOff, w.yOff, w.xSize, w.ySize, scratch_.data(),
                         w.bufXSize, w.bufYSize, GDT_UInt16, 0, 0) != CE_None) {
            return false;
        }
        for (int y = 0; y < w.bufYSize; ++y) {
            for (int x = 0; x < w.bufXSize; ++x) {
                std::uint32_t v = scratch_[static_cast<std::size_t>(y) * w.bufXSize + x];
                v = swapped_ ? ((v & 0xFF) << 8) | (v >> 8) : v;
                *at.At(buffer, x, y) = NearestLevel(v, max_);
            }
        }
        return true;
    }

  private:
    GDALRasterBandH band_;
    std::uint32_t max_;
    bool swapped_;
    std::vector<std::uint16_t> scratch_;
};

// Window `w` of a band as packed bytes into `out`: through its own reader
// where it has one, else GDAL's bytes.
bool ReadBytes(GDALRasterBandH band, BandPixels* pixels, const Window& w,
               std::vector<std::uint8_t>* out) {
    out->resize(static_cast<std::size_t>(w.bufXSize) * w.bufYSize);
    if (pixels != nullptr) {
        return pixels->Read(w, out->data(), Spacing::Resolve(1, w.bufXSize, w.bufYSize, 0, 0, 0));
    }
    return GDALRasterIO(band, GF_Read, w.xOff, w.yOff, w.xSize, w.ySize, out->data(), w.bufXSize,
                        w.bufYSize, GDT_Byte, 0, 0) == CE_None;
}

// A colour stored premultiplied by its opacity (TIFF's associated alpha),
// divided by it again: round(c * 255 / a), 0 where clear.
class Unpremultiplied : public BandPixels {
  public:
    Unpremultiplied(GDALRasterBandH colour, std::unique_ptr<BandPixels> colourPixels,
                    GDALRasterBandH alpha, std::unique_ptr<BandPixels> alphaPixels)
        : colour_(colour),
          colourPixels_(std::move(colourPixels)),
          alpha_(alpha),
          alphaPixels_(std::move(alphaPixels)) {}

    bool Read(const Window& w, void* buffer, const Spacing& at) override {
        if (!ReadBytes(colour_, colourPixels_.get(), w, &colours_) ||
            !ReadBytes(alpha_, alphaPixels_.get(), w, &alphas_)) {
            return false;
        }
        for (int y = 0; y < w.bufYSize; ++y) {
            for (int x = 0; x < w.bufXSize; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w.bufXSize + x;
                *at.At(buffer, x, y) = alphas_[i] == 0 ? 0 : NearestLevel(colours_[i], alphas_[i]);
            }
        }
        return true;
    }

  private:
    GDALRasterBandH colour_;
    std::unique_ptr<BandPixels> colourPixels_;
    GDALRasterBandH alpha_;
    std::unique_ptr<BandPixels> alphaPixels_;
    std::vector<std::uint8_t> colours_;
    std::vector<std::uint8_t> alphas_;
};

// A row of a band from the dataset's block row, where it holds one and the
// request is a row of bytes as stored; false to read it through GDAL.
bool ReadHeldRow(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
                 int bufYSize, GDALDataType type, int pixelSpace) {
    Dataset& dataset = *band.owner;
    if (!dataset.heldRows || type != GDT_Byte || ySize != 1 || bufYSize != 1 || xSize != bufXSize ||
        xOff < 0 || xSize < 1 || static_cast<std::int64_t>(xOff) + xSize > dataset.width ||
        yOff < 0 || yOff >= dataset.height || pixelSpace < 0) {
        return false;
    }
    // The opacity where the held rows hold it too; else through GDAL.
    const int index = &band == &dataset.alpha ? dataset.heldRows->AlphaBand()
                                              : static_cast<int>(&band - dataset.bands.data());
    if (index < 0) {
        return false;
    }
    return dataset.heldRows->Read(index, xOff, yOff, xSize, static_cast<std::uint8_t*>(buffer),
                                  pixelSpace == 0 ? 1 : pixelSpace);
}

// Whether the dataset's held rows give `band` as it is presented.
bool HeldAsPresented(const Band& band) {
    const RowSource* rows = band.owner->heldRows.get();
    return rows != nullptr && (!band.pixels || (band.scaledMax > 0 && rows->Scales()) ||
                               (band.invertedInks && rows->InvertsInks()));
}

}  // namespace

bool ReadHeldAlready(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer,
                     int bufXSize, int bufYSize, GDALDataType type, int pixelSpace) {
    return HeldAsPresented(band) && band.owner->heldRows->Holds(yOff) &&
           ReadHeldRow(band, xOff, yOff, xSize, ySize, buffer, bufXSize, bufYSize, type,
                       pixelSpace);
}

std::unique_ptr<BandPixels> ScaledToBytes(GDALRasterBandH band, int max, bool swapped) {
    return std::make_unique<Scaled>(band, max, swapped);
}

std::unique_ptr<BandPixels> UnpremultipliedBy(Band& colour, GDALRasterBandH alpha,
                                              std::unique_ptr<BandPixels> alphaPixels) {
    return std::make_unique<Unpremultiplied>(colour.gdalBand, std::move(colour.pixels), alpha,
                                             std::move(alphaPixels));
}

bool ReadBand(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
              int bufYSize, GDALDataType type, int pixelSpace, int lineSpace) {
    if (HeldAsPresented(band) &&
        ReadHeldRow(band, xOff, yOff, xSize, ySize, buffer, bufXSize, bufYSize, type, pixelSpace)) {
        return true;
    }
    if (!band.pixels) {
        return GDALRasterIO(band.gdalBand, GF_Read, xOff, yOff, xSize, ySize, buffer, bufXSize,
                            bufYSize, type, pixelSpace, lineSpace) == CE_None;
    }
    if (type != GDT_Byte || bufXSize <= 0 || bufYSize <= 0) {
        return false;  // inks and decoded indices are bytes
    }
    const Spacing at = Spacing::Resolve(1, bufXSize, bufYSize, pixelSpace, lineSpace, 0);
    return band.pixels->Read(Window{xOff, yOff, xSize, ySize, bufXSize, bufYSize}, buffer, at);
}

void ZeroFootprint(void* buffer, int bufXSize, int bufYSize, int bandCount, int sampleBytes,
                   std::int64_t pixelSpace, std::int64_t lineSpace, std::int64_t bandSpace) {
    if (buffer == nullptr || bufXSize <= 0 || bufYSize <= 0 || bandCount <= 0 || sampleBytes <= 0) {
        return;
    }
    const Spacing at =
        Spacing::Resolve(sampleBytes, bufXSize, bufYSize, pixelSpace, lineSpace, bandSpace);
    const auto bytes = static_cast<std::size_t>(sampleBytes);
    for (int b = 0; b < bandCount; ++b) {
        for (int y = 0; y < bufYSize; ++y) {
            if (at.pixel == sampleBytes) {
                std::memset(at.At(buffer, 0, y, b), 0, bytes * bufXSize);
                continue;
            }
            for (int x = 0; x < bufXSize; ++x) {
                std::memset(at.At(buffer, x, y, b), 0, bytes);
            }
        }
    }
}

// The caller numbers the presented bands; GDAL numbers its own. Bands whose
// samples are transformed are read one by one.
bool ReadBands(Dataset& dataset, int xOff, int yOff, int xSize, int ySize, void* buffer,
               int bufXSize, int bufYSize, GDALDataType type, int bandCount, const int* bandList,
               int pixelSpace, int lineSpace, int bandSpace) {
    std::vector<Band*> bands;
    bool transformed = false;
    for (int i = 0; i < bandCount; ++i) {
        const int n = bandList == nullptr ? i + 1 : bandList[i];
        if (n < 1 || static_cast<std::size_t>(n) > dataset.bands.size()) {
            return false;
        }
        bands.push_back(&dataset.bands[static_cast<std::size_t>(n) - 1]);
        transformed = transformed || bands.back()->pixels != nullptr;
    }
    if (!transformed && dataset.heldRows) {
        const Spacing at =
            Spacing::Resolve(1, bufXSize, bufYSize, pixelSpace, lineSpace, bandSpace);
        bool held = true;
        for (std::size_t i = 0; held && i < bands.size(); ++i) {
            held = ReadHeldRow(*bands[i], xOff, yOff, xSize, ySize,
                               at.At(buffer, 0, 0, static_cast<int>(i)), bufXSize, bufYSize, type,
                               static_cast<int>(at.pixel));
        }
        if (held) {
            return true;
        }
    }
    if (!transformed) {
        std::vector<int> gdalBands;
        for (Band* band : bands) {
            gdalBands.push_back(GDALGetBandNumber(band->gdalBand));
        }
        return GDALDatasetRasterIO(dataset.gdal.get(), GF_Read, xOff, yOff, xSize, ySize, buffer,
                                   bufXSize, bufYSize, type, bandCount, gdalBands.data(),
                                   pixelSpace, lineSpace, bandSpace) == CE_None;
    }
    const Spacing at = Spacing::Resolve(GDALGetDataTypeSizeBytes(type), bufXSize, bufYSize,
                                        pixelSpace, lineSpace, bandSpace);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (!ReadBand(*bands[i], xOff, yOff, xSize, ySize, at.At(buffer, 0, 0, static_cast<int>(i)),
                      bufXSize, bufYSize, type, static_cast<int>(at.pixel),
                      static_cast<int>(at.line))) {
            return false;
        }
    }
    return true;
}

}  // namespace qvrs
