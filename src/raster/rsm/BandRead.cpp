// Reading presented bands through their sources (BandPixels.h), and the
// transforms of GDAL's samples that presenting a file adds.
#include "BandRead.h"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace qvrs {
namespace {

// Stored samples of another depth (16-bit, or bytes of a lower depth), each
// rounded to the nearest of 256 levels: round(v * 255 / max).
class Scaled : public BytePixels {
  public:
    Scaled(std::unique_ptr<BandPixels> source, int max, bool swapped)
        : source_(std::move(source)), max_(static_cast<std::uint32_t>(max)), swapped_(swapped) {}

  protected:
    bool ReadBytes(const Window& w, void* buffer, const Spacing& at) override {
        // ReadPacked lays the samples out row after row without gaps, so the index below is y *
        // bufXSize + x; the caller's spacing matters only for the write. If it fails, the caller's
        // buffer has not been touched.
        if (!ReadPacked(*source_, w, &scratch_)) {
            return false;
        }
        for (int y = 0; y < w.bufYSize; ++y) {
            for (int x = 0; x < w.bufXSize; ++x) {
                std::uint32_t v = scratch_[static_cast<std::size_t>(y) * w.bufXSize + x];
                // The swap has to come before scaling, as max_ applies to the true value: 0x0102
                // delivered for 0x0201 (513) gives round(513 * 255 / 1023) = 128, where the
                // unswapped 258 would give 64.
                v = swapped_ ? ((v & 0xFF) << 8) | (v >> 8) : v;
                *at.At(buffer, x, y) = NearestLevel(v, max_);
            }
        }
        return true;
    }

  private:
    std::unique_ptr<BandPixels> source_;
    std::uint32_t max_;
    bool swapped_;
    // Kept between reads so that its storage can be reused. Each read overwrites it, so one object
    // must not serve two reads at once.
    std::vector<std::uint16_t> scratch_;
};

// A colour stored premultiplied by its opacity (TIFF's associated alpha),
// divided by it again: round(c * 255 / a), 0 where clear.
class Unpremultiplied : public BytePixels {
  public:
    Unpremultiplied(std::unique_ptr<BandPixels> colour, std::unique_ptr<BandPixels> alpha)
        : colour_(std::move(colour)), alpha_(std::move(alpha)) {}

  protected:
    bool ReadBytes(const Window& w, void* buffer, const Spacing& at) override {
        // Both sources read the same window into packed buffers, so one index finds a pixel's
        // colour and its opacity. Nothing is written to the caller's buffer unless both reads
        // succeed.
        if (!ReadPacked(*colour_, w, &colours_) || !ReadPacked(*alpha_, w, &alphas_)) {
            return false;
        }
        for (int y = 0; y < w.bufYSize; ++y) {
            for (int x = 0; x < w.bufXSize; ++x) {
                // A colour of 30 under an opacity of 90 becomes 30 * 255 / 90 = 85. Opacity 0 is
                // answered apart because it would be the divisor.
                const std::size_t i = static_cast<std::size_t>(y) * w.bufXSize + x;
                *at.At(buffer, x, y) = alphas_[i] == 0 ? 0 : NearestLevel(colours_[i], alphas_[i]);
            }
        }
        return true;
    }

  private:
    std::unique_ptr<BandPixels> colour_;
    std::unique_ptr<BandPixels> alpha_;
    std::vector<std::uint8_t> colours_;
    std::vector<std::uint8_t> alphas_;
};

// A band's source as presenting has it so far: its reader's, else GDAL's.
std::unique_ptr<BandPixels> SourceOf(GDALRasterBandH band, std::unique_ptr<BandPixels> pixels) {
    // The move must be spelled out: an operand of ?: is not moved from implicitly, and a
    // unique_ptr cannot be copied.
    return pixels ? std::move(pixels) : std::make_unique<GdalSamples>(band);
}

}  // namespace

std::unique_ptr<BandPixels> ScaledToBytes(GDALRasterBandH band, int max, bool swapped) {
    return std::make_unique<Scaled>(std::make_unique<GdalSamples>(band), max, swapped);
}

std::unique_ptr<BandPixels> UnpremultipliedBy(Band& colour, GDALRasterBandH alpha,
                                              std::unique_ptr<BandPixels> alphaPixels) {
    // This empties colour.pixels, so the caller must store the result back in the band or the band
    // is left without a source. The new source owns its opacity reader too, which is why each
    // colour band needs one of its own.
    return std::make_unique<Unpremultiplied>(SourceOf(colour.gdalBand, std::move(colour.pixels)),
                                             SourceOf(alpha, std::move(alphaPixels)));
}

bool ReadHeldAlready(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer,
                     int bufXSize, int bufYSize, GDALDataType type, int pixelSpace) {
    const Spacing at =
        Spacing::Resolve(GDALGetDataTypeSizeBytes(type), bufXSize, bufYSize, pixelSpace, 0, 0);
    // The line and band spacings above are 0 because a single row of one band needs neither. A
    // band without a source holds nothing and answers false.
    return band.pixels &&
           band.pixels->ReadHeld(Window{xOff, yOff, xSize, ySize, bufXSize, bufYSize}, type, buffer,
                                 at);
}

bool ReadBand(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
              int bufYSize, GDALDataType type, int pixelSpace, int lineSpace) {
    const Spacing at = Spacing::Resolve(GDALGetDataTypeSizeBytes(type), bufXSize, bufYSize,
                                        pixelSpace, lineSpace, 0);
    return band.pixels && band.pixels->Read(Window{xOff, yOff, xSize, ySize, bufXSize, bufYSize},
                                            type, buffer, at);
}

void ZeroFootprint(void* buffer, int bufXSize, int bufYSize, int bandCount, int sampleBytes,
                   std::int64_t pixelSpace, std::int64_t lineSpace, std::int64_t bandSpace) {
    // Besides skipping empty requests, this keeps a negative size from turning into a huge one in
    // the conversion to size_t below.
    if (buffer == nullptr || bufXSize <= 0 || bufYSize <= 0 || bandCount <= 0 || sampleBytes <= 0) {
        return;
    }
    const Spacing at =
        Spacing::Resolve(sampleBytes, bufXSize, bufYSize, pixelSpace, lineSpace, bandSpace);
    // As size_t it makes the row length, bytes * bufXSize, a size_t product, which an int product
    // could overflow for wide rows.
    const auto bytes = static_cast<std::size_t>(sampleBytes);
    for (int b = 0; b < bandCount; ++b) {
        for (int y = 0; y < bufYSize; ++y) {
            // Only a row whose samples touch may be cleared in one go. With bytes interleaved
            // three to a pixel, band 0 owns bytes 0, 3, 6 and so on, and the bytes between must be
            // left alone.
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

// The caller numbers the presented bands; GDAL numbers its own. Bands of
// GDAL's samples as they stand go to GDAL in one call, unless the read is
// a row the dataset's held rows may give; any other is read band by band.
bool ReadBands(Dataset& dataset, int xOff, int yOff, int xSize, int ySize, void* buffer,
               int bufXSize, int bufYSize, GDALDataType type, int bandCount, const int* bandList,
               int pixelSpace, int lineSpace, int bandSpace) {
    std::vector<Band*> bands;
    std::vector<int> gdalBands;
    bool allPlain = true;
    for (int i = 0; i < bandCount; ++i) {
        // Numbers are checked against the presented bands before anything is read, so a bad one
        // fails the call with the buffer untouched.
        const int n = bandList == nullptr ? i + 1 : bandList[i];
        if (n < 1 || static_cast<std::size_t>(n) > dataset.bands.size()) {
            return false;
        }
        bands.push_back(&dataset.bands[static_cast<std::size_t>(n) - 1]);
        const GDALRasterBandH plain =
            bands.back()->pixels ? bands.back()->pixels->Plain() : nullptr;
        allPlain = allPlain && plain != nullptr;
        // The list stops growing at the first band that is not plain. It is then incomplete, which
        // does no harm because it is used only when allPlain still holds.
        if (allPlain) {
            // The presented order can differ from GDAL's: in a file stored as alpha, red, green,
            // blue, the presented bands 3 and 1 are GDAL's 4 and 2.
            gdalBands.push_back(GDALGetBandNumber(plain));
        }
    }
    // Only an unscaled single row of bytes qualifies, though it may be just part of the image's
    // width. Such a row goes through each band's Read even when all bands are plain.
    const bool heldRow =
        dataset.heldRows && type == GDT_Byte && ySize == 1 && bufYSize == 1 && xSize == bufXSize;
    if (allPlain && !heldRow) {
        return GDALDatasetRasterIO(dataset.gdal.get(), GF_Read, xOff, yOff, xSize, ySize, buffer,
                                   bufXSize, bufYSize, type, bandCount, gdalBands.data(),
                                   pixelSpace, lineSpace, bandSpace) == CE_None;
    }
    const Spacing at = Spacing::Resolve(GDALGetDataTypeSizeBytes(type), bufXSize, bufYSize,
                                        pixelSpace, lineSpace, bandSpace);
    const Window w{xOff, yOff, xSize, ySize, bufXSize, bufYSize};
    for (std::size_t i = 0; i < bands.size(); ++i) {
        // The buffer start follows the position in the caller's list, not the band number: for the
        // list {3, 1}, band 3 is written first. If a later band fails, the samples of earlier ones
        // are already in the buffer.
        if (!bands[i]->pixels ||
            !bands[i]->pixels->Read(w, type, at.At(buffer, 0, 0, static_cast<int>(i)), at)) {
            return false;
        }
    }
    return true;
}

}  // namespace qvrs
