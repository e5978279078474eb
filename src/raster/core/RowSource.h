// Rows that a format's reader serves itself rather than through GDAL's
// RasterIO (a block row held whole, strips read straight from the file,
// rows inflated or decoded here: Format::HeldRows). A read they cannot
// answer goes to GDAL, as before, so that GDAL still decides what a damaged
// file gives.
#ifndef QVRS_RASTER_CORE_ROWSOURCE_H
#define QVRS_RASTER_CORE_ROWSOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "BandPixels.h"

namespace qvrs {

class RowSource {
  public:
    virtual ~RowSource() = default;
    // Copies columns [xOff, xOff + xSize) of row y of presented band `band`
    // to `out`, `pixelSpace` bytes apart; false when it cannot.
    virtual bool Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) = 0;
    // The `count` rows the caller says it will read, in increasing order: a
    // reader may then decode and hold those alone (any other still reads).
    virtual void Advise(const int* rows, std::size_t count) {
        (void)rows;
        (void)count;
    }
    // The `band` Read takes for the dataset's opacity, or -1 when these
    // rows do not hold it.
    virtual int AlphaBand() const { return -1; }
    // Whether row y is read already, so that Read calls nothing of GDAL's.
    virtual bool Holds(int y) const {
        (void)y;
        return false;
    }
    // Whether the rows hold bands that are presented scaled to bytes
    // (Band::scaledMax) as scaled: else only untransformed bands are read
    // here.
    virtual bool Scales() const { return false; }
    // Whether the rows hold inverted inks as they are presented
    // (Band::invertedInks).
    virtual bool InvertsInks() const { return false; }
};

// Band `index` of held rows that give it as presented, over the band's
// source: a read of one row of bytes at full size is theirs, any other, or
// one they cannot answer, the source's.
class HeldRowsFirst final : public BandPixels {
  public:
    HeldRowsFirst(std::shared_ptr<RowSource> rows, int index, int width, int height,
                  std::unique_ptr<BandPixels> source)
        : rows_(std::move(rows)),
          index_(index),
          width_(width),
          height_(height),
          source_(std::move(source)) {}

    bool Read(const Window& w, GDALDataType type, void* buffer, const Spacing& at) override {
        return (Theirs(w, type, at) && ReadRow(w, buffer, at)) ||
               source_->Read(w, type, buffer, at);
    }
    bool ReadHeld(const Window& w, GDALDataType type, void* buffer, const Spacing& at) override {
        return Theirs(w, type, at) && rows_->Holds(w.yOff) && ReadRow(w, buffer, at);
    }
    GDALRasterBandH Plain() const override { return source_->Plain(); }

  private:
    bool Theirs(const Window& w, GDALDataType type, const Spacing& at) const {
        return type == GDT_Byte && w.ySize == 1 && w.bufYSize == 1 && w.xSize == w.bufXSize &&
               w.Within(width_, height_) && at.pixel >= 1 && at.pixel <= INT32_MAX;
    }
    bool ReadRow(const Window& w, void* buffer, const Spacing& at) {
        return rows_->Read(index_, w.xOff, w.yOff, w.xSize, static_cast<std::uint8_t*>(buffer),
                           static_cast<int>(at.pixel));
    }

    std::shared_ptr<RowSource> rows_;
    int index_;
    int width_;
    int height_;
    std::unique_ptr<BandPixels> source_;
};

// Columns of a held row into the caller's row, `pixelSpace` bytes apart.
inline void CopyOut(const std::uint8_t* row, int xSize, std::uint8_t* out, int pixelSpace) {
    if (pixelSpace == 1) {
        std::memcpy(out, row, static_cast<std::size_t>(xSize));
        return;
    }
    for (int x = 0; x < xSize; ++x) {
        out[static_cast<std::size_t>(x) * pixelSpace] = row[x];
    }
}

}  // namespace qvrs

#endif
