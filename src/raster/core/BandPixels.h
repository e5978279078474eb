// The one interface every presented band is read through. GDAL's samples
// as they stand are the default source (GdalSamples); a reader of the
// library's own is another (a BMP's rows, a picture decoded whole); a
// transform (inks from a JPEG's YCC, samples scaled to bytes, a GIF frame
// on its screen) is a decorator over any of them; and rows a format's
// reader holds sit over a band that they give as presented (RowSource.h).
#ifndef QVRS_RASTER_CORE_BANDPIXELS_H
#define QVRS_RASTER_CORE_BANDPIXELS_H

#include <gdal.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qvrs {

// A window of a band and the buffer size it is read into.
struct Window {
    int xOff;
    int yOff;
    int xSize;
    int ySize;
    int bufXSize;
    int bufYSize;

    bool Within(int width, int height) const {
        return xOff >= 0 && yOff >= 0 && xSize >= 1 && ySize >= 1 &&
               static_cast<std::int64_t>(xOff) + xSize <= width &&
               static_cast<std::int64_t>(yOff) + ySize <= height;
    }
    bool Resampled() const { return xSize != bufXSize || ySize != bufYSize; }
};

// Buffer spacings in bytes as GDAL takes them, with 0 resolved to packed.
struct Spacing {
    std::int64_t pixel;
    std::int64_t line;
    std::int64_t band;

    static Spacing Resolve(int sampleBytes, int bufXSize, int bufYSize, std::int64_t pixel,
                           std::int64_t line, std::int64_t band) {
        Spacing s{pixel != 0 ? pixel : sampleBytes, line, band};
        s.line = line != 0 ? line : s.pixel * bufXSize;
        s.band = band != 0 ? band : s.line * bufYSize;
        return s;
    }
    // The sample at column x, row y of band b.
    std::uint8_t* At(void* buffer, int x, int y, int b = 0) const {
        return static_cast<std::uint8_t*>(buffer) + b * band + y * line + x * pixel;
    }
};

class BandPixels {
  public:
    virtual ~BandPixels() = default;
    // Reads `w` of the band as samples of `type` into `buffer`, spaced by
    // `at`; false when it cannot (the caller then clears the buffer).
    virtual bool Read(const Window& w, GDALDataType type, void* buffer, const Spacing& at) = 0;
    // Reads `w` only where that calls nothing of GDAL's (a row held
    // already), so that the read needs none of the scope a GDAL call does;
    // false otherwise, the read then for Read.
    virtual bool ReadHeld(const Window& w, GDALDataType type, void* buffer, const Spacing& at) {
        (void)w;
        (void)type;
        (void)buffer;
        (void)at;
        return false;
    }
    // The GDAL band whose samples this gives as they stand, so that reads
    // of several such bands may go to GDAL in one call; null for a
    // transform and for a source of the library's own.
    virtual GDALRasterBandH Plain() const { return nullptr; }
};

// A GDAL band's samples as they stand, of any type.
class GdalSamples final : public BandPixels {
  public:
    explicit GdalSamples(GDALRasterBandH band) : band_(band) {}

    bool Read(const Window& w, GDALDataType type, void* buffer, const Spacing& at) override {
        return band_ != nullptr &&
               GDALRasterIO(band_, GF_Read, w.xOff, w.yOff, w.xSize, w.ySize, buffer, w.bufXSize,
                            w.bufYSize, type, static_cast<int>(at.pixel),
                            static_cast<int>(at.line)) == CE_None;
    }
    GDALRasterBandH Plain() const override { return band_; }

  private:
    GDALRasterBandH band_;
};

// A source that gives bytes alone: the transforms (inks and decoded
// indices are bytes) and the library's own readers.
class BytePixels : public BandPixels {
  public:
    bool Read(const Window& w, GDALDataType type, void* buffer, const Spacing& at) final {
        return type == GDT_Byte && w.bufXSize > 0 && w.bufYSize > 0 && ReadBytes(w, buffer, at);
    }

  protected:
    virtual bool ReadBytes(const Window& w, void* buffer, const Spacing& at) = 0;
};

// Window `w` of a source as packed samples (bytes, or 16 bits) into `out`.
template <typename Sample>
bool ReadPacked(BandPixels& source, const Window& w, std::vector<Sample>* out) {
    static_assert(sizeof(Sample) == 1 || sizeof(Sample) == 2, "bytes or 16 bits");
    out->resize(static_cast<std::size_t>(w.bufXSize) * w.bufYSize);
    return source.Read(
        w, sizeof(Sample) == 1 ? GDT_Byte : GDT_UInt16, out->data(),
        Spacing::Resolve(static_cast<int>(sizeof(Sample)), w.bufXSize, w.bufYSize, 0, 0, 0));
}

// Window `w` of three sources read as bytes into `planes`, a plane after
// another; false when one cannot be read.
inline bool ReadThreeBands(const std::unique_ptr<BandPixels> (&sources)[3], const Window& w,
                           std::vector<std::uint8_t>* planes) {
    const std::size_t plane = static_cast<std::size_t>(w.bufXSize) * w.bufYSize;
    planes->resize(3 * plane);
    const Spacing packed = Spacing::Resolve(1, w.bufXSize, w.bufYSize, 0, 0, 0);
    for (int c = 0; c < 3; ++c) {
        if (!sources[c]->Read(w, GDT_Byte, planes->data() + c * plane, packed)) {
            return false;
        }
    }
    return true;
}

// Sources of three GDAL bands' samples.
inline void GdalSourcesOf(const GDALRasterBandH (&bands)[3],
                          std::unique_ptr<BandPixels> (&sources)[3]) {
    for (int c = 0; c < 3; ++c) {
        sources[c] = std::make_unique<GdalSamples>(bands[c]);
    }
}

// A sample of 0..max (more counts as max) as the nearest of 256 levels,
// halves up: round(v * 255 / max), the rule every reader scales samples by.
inline std::uint8_t NearestLevel(std::uint64_t v, std::uint64_t max) {
    v = v < max ? v : max;
    return static_cast<std::uint8_t>((v * 510 + max) / (2 * max));
}

// Reads `w` of one channel of an image of width x height held as rows of
// `step` bytes a pixel (row(y) gives row y, null when it cannot be had),
// resampled by nearest sample as GDAL does when the buffer differs from
// the window. For the readers of this library that hold rows.
template <typename RowFn>
bool ReadRowsNearest(const Window& w, int width, int height, std::int64_t step, int channel,
                     RowFn row, void* buffer, const Spacing& at) {
    if (!w.Within(width, height)) {
        return false;
    }
    for (int y = 0; y < w.bufYSize; ++y) {
        const std::uint8_t* pixels =
            row(w.yOff + static_cast<std::int64_t>(y) * w.ySize / w.bufYSize);
        if (pixels == nullptr) {
            return false;
        }
        for (int x = 0; x < w.bufXSize; ++x) {
            const std::int64_t column =
                w.xOff + static_cast<std::int64_t>(x) * w.xSize / w.bufXSize;
            *at.At(buffer, x, y) = pixels[column * step + channel];
        }
    }
    return true;
}

// An image its reader decodes whole at open, as interleaved bytes: an
// animation's first frame, a JPEG 2000 of subsampled components, an XPM.
// Rows from `decodedRows` on could not be decoded (a file cut short): their
// reads fail.
struct HeldImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    int decodedRows = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* Row(std::int64_t y) const {
        return y >= decodedRows
                   ? nullptr
                   : &pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) *
                             static_cast<std::size_t>(channels)];
    }
};

// One channel of a held image.
class HeldBand : public BytePixels {
  public:
    HeldBand(std::shared_ptr<const HeldImage> image, int channel)
        : image_(std::move(image)), channel_(channel) {}

  protected:
    bool ReadBytes(const Window& w, void* buffer, const Spacing& at) override {
        const HeldImage& image = *image_;
        return ReadRowsNearest(
            w, image.width, image.height, image.channels, channel_,
            [&image](std::int64_t y) { return image.Row(y); }, buffer, at);
    }

  private:
    std::shared_ptr<const HeldImage> image_;
    int channel_;
};

// One channel of a picture a reader decodes when first read: a Picture has
// width(), height(), channels() and Row(y), the bytes of row y interleaved
// (null when it cannot be had).
template <typename Picture>
class PictureChannel : public BytePixels {
  public:
    PictureChannel(std::shared_ptr<Picture> picture, int channel)
        : picture_(std::move(picture)), channel_(channel) {}

  protected:
    bool ReadBytes(const Window& w, void* buffer, const Spacing& at) override {
        Picture& p = *picture_;
        return ReadRowsNearest(
            w, p.width(), p.height(), p.channels(), channel_,
            [&p](std::int64_t y) { return p.Row(y); }, buffer, at);
    }

  private:
    std::shared_ptr<Picture> picture_;
    int channel_;
};

}  // namespace qvrs

#endif
