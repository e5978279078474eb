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
#include "Workers.h"

namespace qvrs {

struct Presentation;

class JpegRows : public RowSource {
  public:
    // The decoded rows held at once, across the workers.
    static constexpr std::int64_t kMaxBytes = std::int64_t{32} << 20;

    // For a JPEG FindJpegSegments can cut, that GDAL presents as `dataset`
    // untransformed; null for any other file.
    static std::unique_ptr<JpegRows> For(const Presentation& presented,
                                         const std::shared_ptr<const Input>& input, int threads);

    // For tests: the decoded rows held at once instead (0: kMaxBytes).
    static void SetHeldBytesForTesting(std::int64_t bytes);

    JpegRows(std::shared_ptr<const Input> input, JpegSegments segments, int threads);
    ~JpegRows() override;
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    bool Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) override;
    // Only these rows are decoded and held from now on; another row asked
    // for ends that.
    void Advise(const int* rows, std::size_t count) override;
    bool Holds(int y) const override { return y >= held_.top && y < held_.bottom && Wanted(y); }

  private:
    // Rows decoded together, a part a worker: part p is cuts
    // [bounds[p], bounds[p + 1]).
    struct Wave {
        // From top, whole pixels; left unset until decoded (a wave's parts
        // each touch their own pages first, on their own cores).
        std::unique_ptr<std::uint8_t[]> rows;
        std::size_t capacity = 0;
        std::vector<int> bounds;
        std::vector<char> decoded;  // each part's success
        int top = 0;
        int bottom = 0;  // rows [top, bottom) decoded
    };

    int Cuts() const { return static_cast<int>(segments_.cutSegment.size()); }
    // Rows above row `y` that are held when decoded (all, unless advised),
    // and whether row `y` is one.
    int Stored(int y) const { return before_.empty() ? y : before_[static_cast<std::size_t>(y)]; }
    bool Wanted(int y) const {
        return before_.empty() ||
               before_[static_cast<std::size_t>(y) + 1] != before_[static_cast<std::size_t>(y)];
    }
    // The first image row of cut `c`; the height for the end.
    int RowOf(int c) const;
    // The cut whose rows hold row `y`.
    int CutOf(int y) const;
    // The rows a wave holds.
    int MostRows() const;
    int Limit() const;
    // The wave from cut `c` on, in up to `parts` parts.
    void Plan(int c, int parts, Wave* wave) const;
    void DecodePart(Wave& wave, int p) const;
    // The rows decoded whole, up to the first part that failed.
    void Settle(Wave& wave);
    // The wave after the held one, decoded by the pool while the caller
    // draws; waited for when its rows are asked, or when another is.
    void StartAhead();
    void EndAhead();
    // Nothing held, nothing decoding.
    void DropHeld();
    bool Load(int y);
    // Rows [RowOf(c0), RowOf(c1)) into `to`, whole pixels one after another.
    bool Decode(int c0, int c1, std::uint8_t* to) const;

    std::shared_ptr<const Input> input_;
    JpegSegments segments_;
    int maxThreads_;
    std::size_t rowBytes_;
    Wave held_;
    Wave ahead_;
    int aheadReserved_ = 0;
    std::unique_ptr<workers::Started> pending_;
    int failedFrom_ = INT_MAX;
    // Rows advised above each row (height + 1 counts); empty: every row.
    std::vector<int> before_;
};

}  // namespace qvrs

#endif
