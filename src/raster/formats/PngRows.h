// The rows of an 8- or 16-bit, non-interlaced PNG (16-bit samples scaled to
// bytes as they are presented), inflated here with ISA-L
// (Intel's inflater, about 2.6 times zlib's speed, the same bytes) and
// unfiltered one row at a time: inflating is nearly all of a PNG's cost,
// and GDAL's PNG driver inflates with zlib. GDAL still opens the file and
// says what it presents; only the pixels come from here. Rows go forward;
// a row before the current one starts again from the top, as GDAL does.
// Anything unexpected (a bad chunk CRC, a broken stream, a filter type
// that does not exist, a stream shorter than the image) fails the row, and
// the read goes to GDAL, which decides what the damage gives.
#ifndef QVRS_RASTER_FORMATS_PNGROWS_H
#define QVRS_RASTER_FORMATS_PNGROWS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "Input.h"
#include "Png.h"
#include "RowSource.h"

struct inflate_state;

namespace qvrs {

struct Presentation;

class PngRows : public RowSource {
  public:
    // For a PNG of 8-bit samples, or 16-bit ones presented scaled to bytes
    // (Band::scaledMax), not interlaced, whose IHDR is `header`, that GDAL
    // presents as `dataset`; null for any other file.
    static std::unique_ptr<PngRows> For(const PngHeader& header, const Presentation& presented,
                                        const std::shared_ptr<const Input>& input);

    ~PngRows() override;
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    bool Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) override;
    int AlphaBand() const override { return alphaBand_; }
    bool Scales() const override { return sampleBytes_ == 2; }

  private:
    PngRows(std::shared_ptr<const Input> input, int width, int height, int channels,
            int sampleBytes, std::vector<int> bandChannels);
    bool Restart();
    // The next `n` inflated bytes into `to`.
    bool Inflate(std::uint8_t* to, std::size_t n);
    bool FeedInput();
    bool NextRow();
    bool StreamEndsWell();

    std::shared_ptr<const Input> input_;
    std::int64_t at_ = 0;  // where the next chunk bytes are read from
    int height_;
    int channels_;
    int sampleBytes_;                // 1, or 2 for 16-bit samples
    std::vector<int> bandChannels_;  // presented band -> sample in a pixel
    int alphaBand_ = -1;             // the opacity's entry there, where it has one
    std::size_t stride_;
    std::unique_ptr<inflate_state> state_;
    std::vector<std::uint8_t> compressed_;
    std::vector<std::uint8_t> inflated_;  // inflated, not yet taken
    std::size_t taken_ = 0;
    std::size_t held_ = 0;
    std::vector<std::uint8_t> row_;  // filter byte and the row
    std::vector<std::uint8_t> prior_;
    std::uint32_t chunkLeft_ = 0;  // of the current IDAT's data
    std::uint32_t chunkCrc_ = 0;
    bool streamEnded_ = false;
    int next_ = 0;  // the row NextRow makes; row next_ - 1 is in row_
    bool failed_ = false;
};

}  // namespace qvrs

#endif
