// The rows of a baseline JPEG whose restart markers cut it into segments
// that decode alone (many cameras write one a row of MCUs), decoded here
// through libjpeg a band of rows a worker: GDAL's driver decodes a JPEG on
// one thread. Each band is a JPEG of its own made from the file's headers
// and its segments, with one row of MCUs above and below where libjpeg's
// smooth upsampling reads across it, so that its rows are the ones a whole
// decode gives. Any warning or error fails the rows from that band on, and
// their reads go to GDAL, which decides what the damage gives.
#ifndef QVRS_RASTER_FORMATS_JPEGROWS_H
#define QVRS_RASTER_FORMATS_JPEGROWS_H

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "Input.h"
#include "Jpeg.h"
#include "RowSource.h"

namespace qvrs {

struct Dataset;

class JpegRows : public RowSource {
  public:
    // The decoded rows held at once, across the workers.
    static constexpr std::int64_t kMaxBytes = std::int64_t{32} << 20;

    // For a JPEG FindJpegSegments can cut, that GDAL presents as `dataset`
    // untransformed; null for any other file.
    static std::unique_ptr<JpegRows> For(const Dataset& dataset);

    // For tests: the decoded rows held at once instead (0: kMaxBytes).
    static void SetHeldBytesForTesting(std::int64_t bytes);

    JpegRows(std::shared_ptr<const Input> input, JpegSegments segments, int threads);

    bool Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) override;

  private:
    int Cuts() const { return static_cast<int>(segments_.cutSegment.size()); }
    // The first image row of cut `c`; the height for the end.
    int RowOf(int c) const;
    // The rows held at once.
    int MostRows() const;
    bool Load(int y);
    // Rows [RowOf(c0), RowOf(c1)) into `to`, whole pixels one after another.
    bool Decode(int c0, int c1, std::uint8_t* to) const;

    std::shared_ptr<const Input> input_;
    JpegSegments segments_;
    int maxThreads_;
    std::size_t rowBytes_;
    std::vector<std::uint8_t> rows_;  // rows [top_, bottom_)
    int top_ = 0;
    int bottom_ = 0;
    int failedFrom_ = INT_MAX;
};

}  // namespace qvrs

#endif
