// The rows of an uncompressed, striped TIFF of bytes, read here straight
// from the file: one read of the system's for as many rows of a strip as
// fit the bound, where GDAL reads them through stdio a few KiB at a time
// and copies each band out once more. GDAL still opens the file; where
// the strips lie is read once from the page's directory (GDAL's look-up
// costs two of its metadata queries a strip), or asked of GDAL strip by
// strip where that directory is not read as GDAL reads it. A strip not
// placed, or that the file does not hold whole, is read through GDAL,
// whose answer stands.
#ifndef QVRS_RASTER_FORMATS_TIFFSTRIPS_H
#define QVRS_RASTER_FORMATS_TIFFSTRIPS_H

#include <gdal.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Input.h"
#include "RowSource.h"

namespace qvrs {

struct Presentation;

class PlainStrips : public RowSource {
  public:
    // A row of all its planes is held if it takes at most this many bytes.
    static constexpr std::int64_t kMaxBytes = std::int64_t{1} << 20;
    // As many rows are read at once as fit this many bytes (one at least):
    // few enough that what is read, split and copied out stays in the
    // processor's cache between the three.
    static constexpr std::int64_t kReadBytes = std::int64_t{128} << 10;
    // Strips of all planes whose places are held (8 bytes each): beyond
    // this, as for a file listing a strip a row of millions of rows, GDAL
    // reads them, its tables loaded as they are needed.
    static constexpr std::int64_t kMostStrips = std::int64_t{1} << 22;

    // For an uncompressed TIFF of 8-bit samples in strips, pixel- or
    // band-interleaved, that GDAL presents as `dataset` (its page `page`)
    // untransformed; null for any other file.
    static std::unique_ptr<PlainStrips> For(const Presentation& presented,
                                            const std::shared_ptr<const Input>& input, int page);

    bool Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) override;
    int AlphaBand() const override { return alphaBand_; }
    bool Holds(int y) const override { return y >= top_ && y < bottom_; }

  private:
    PlainStrips() = default;
    // Rows from `y` on into rows_: the rest of its strip, and when the rows
    // are asked one after another, the strips that follow it in the file.
    bool Load(int y);
    // Strips a plane.
    int Strips() const {
        return static_cast<int>((std::int64_t{height_} + stripRows_ - 1) / stripRows_);
    }
    // Where strip `strip` of plane `plane` starts, or -1 when GDAL does
    // not say or the file does not hold it whole.
    std::int64_t StripAt(int plane, int strip);
    // The same asked of GDAL, two look-ups of its metadata a strip.
    std::int64_t GdalStripAt(int plane, int strip) const;
    // Where strip `strip` that a directory places at `start`, `bytes` long,
    // is read from: -1 where it does not hold its rows within the file.
    std::int64_t Placed(int strip, std::uint64_t start, std::uint64_t bytes) const;
    // Every strip placed at once from the directory of page `page`, where
    // the library reads it as GDAL does; else each is asked of GDAL when
    // first read.
    void ListStrips(int page);

    std::shared_ptr<const Input> input_;
    std::vector<GDALRasterBandH> planes_;  // one, or one a band
    std::vector<int> bandSamples_;         // presented band -> sample (or plane)
    int alphaBand_ = -1;
    int width_ = 0;
    int height_ = 0;
    int stripRows_ = 0;
    std::size_t pixelBytes_ = 0;            // samples a pixel in a plane
    std::vector<std::int64_t> stripAt_;     // plane * strips + strip; -2 not yet asked
    std::unique_ptr<std::uint8_t[]> raw_;   // interleaved rows as read
    std::unique_ptr<std::uint8_t[]> rows_;  // rows [top_, bottom_), a plane a sample
    int top_ = 0;
    int bottom_ = 0;
    int lastAsked_ = -1;  // the row of the last Read
};

}  // namespace qvrs

#endif
