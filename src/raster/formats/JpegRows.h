// The rows of a baseline JPEG decoded here through libjpeg a band of rows
// a worker: GDAL's driver decodes a JPEG on one thread. Restart markers
// cut some files into segments that decode alone (many cameras write one a
// row of MCUs); in a file without them, JpegEntropy finds where each row
// of MCUs begins. Each band is a JPEG of its own made from the file's
// headers and its rows' coded data, with one row of MCUs above and below
// where libjpeg's smooth upsampling reads across it, so that its rows are
// the ones a whole decode gives. Any warning or error fails the rows from
// that band on, and their reads go to GDAL, which decides what the damage
// gives; so do all the rows of a file without markers when no helper is
// free to find its rows.
#ifndef QVRS_RASTER_FORMATS_JPEGROWS_H
#define QVRS_RASTER_FORMATS_JPEGROWS_H

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "Input.h"
#include "Jpeg.h"
#include "JpegEntropy.h"
#include "RowSource.h"
#include "Workers.h"

namespace qvrs {

struct Presentation;

class JpegRows : public RowSource {
  public:
    // The decoded rows held at once, across the workers.
    static constexpr std::int64_t kMaxBytes = std::int64_t{32} << 20;

    // For a JPEG FindJpegSegments can cut, that GDAL presents untransformed
    // or as a CMYK JPEG's inks (Band::invertedInks); null for any other file.
    static std::unique_ptr<JpegRows> For(const Presentation& presented,
                                         const std::shared_ptr<const Input>& input, int threads);

    // For tests: the decoded rows held at once instead (0: kMaxBytes).
    static void SetHeldBytesForTesting(std::int64_t bytes);

    // The same for the picture libjpeg decodes shrunk by `factor` (2, 4 or
    // 8) from a baseline JPEG of grey or RGB bytes, its rows and columns
    // those of the shrunk picture; null where it cannot be cut.
    static std::unique_ptr<JpegRows> Shrunk(const std::shared_ptr<const Input>& input, int threads,
                                            int factor);

    JpegRows(std::shared_ptr<const Input> input, JpegSegments segments, int threads, int scale);
    ~JpegRows() override;
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    bool Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) override;
    // Row `y`, whole pixels one after another, held until another row is
    // asked; null where it cannot be had here.
    const std::uint8_t* Row(int y);
    int width() const { return width_; }
    int height() const { return height_; }
    // Only these rows are decoded and held from now on; another row asked
    // for ends that.
    void Advise(const int* rows, std::size_t count) override;
    bool Holds(int y) const override { return y >= held_.top && y < held_.bottom && Wanted(y); }
    bool InvertsInks() const override { return invertsInks_; }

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

    int Cuts() const { return static_cast<int>(segments_.cutMcuRow.size()); }
    // Rows above row `y` that are held when decoded (all, unless advised),
    // and whether row `y` is one.
    int Stored(int y) const { return before_.empty() ? y : before_[static_cast<std::size_t>(y)]; }
    bool Wanted(int y) const {
        return before_.empty() ||
               before_[static_cast<std::size_t>(y) + 1] != before_[static_cast<std::size_t>(y)];
    }
    static std::unique_ptr<JpegRows> Cut(const std::shared_ptr<const Input>& input,
                                         JpegSegments segments, int threads, int scale);
    // The first row of cut `c`, as decoded and as stored; the end of the
    // rows decoded here for the end.
    int RowOf(int c) const;
    int StoredRowOf(int c) const;
    // For a file without markers: where its rows begin, found once.
    void FindRows();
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
    // The file's headers and the segments of cuts [first, last), their
    // restart markers numbered afresh.
    bool Restarted(int first, int last, std::vector<std::uint8_t>* stream) const;

    std::shared_ptr<const Input> input_;
    JpegSegments segments_;
    // A file without markers: its coding and where each cut's row begins,
    // read at its first row, and the rows of MCUs decoded here, whose data
    // ends at `endBit_`.
    std::unique_ptr<JpegScanCoding> coding_;
    bool found_ = false;
    std::vector<JpegRowStart> cutStart_;
    int endMcuRow_ = 0;
    std::int64_t endBit_ = 0;
    int maxThreads_;
    // The rows and columns decoded: the stored ones shrunk `scale_` times.
    int scale_;
    int width_;
    int height_;
    int rowsPerMcu_;
    std::size_t rowBytes_;
    Wave held_;
    Wave ahead_;
    int aheadReserved_ = 0;
    std::unique_ptr<workers::Started> pending_;
    int failedFrom_ = INT_MAX;
    // Four bands of inks: libjpeg's CMYK, served inverted (Read).
    bool invertsInks_ = false;
    // Rows advised above each row (height + 1 counts); empty: every row.
    std::vector<int> before_;
};

}  // namespace qvrs

#endif
