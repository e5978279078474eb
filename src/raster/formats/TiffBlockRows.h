// One block row of a tiled or striped TIFF, held by the dataset and read
// whole: a drawing asks for rows one at a time, top to bottom, and GDAL
// answers each row's request through its process-wide block cache, taking
// its lock for every tile of every band. Hosts drawing on several threads
// then spend their time waiting on that lock; read a block row at a time,
// they take it once a tile.
//
// A row of several tiles is decoded on several cores: slices of whole
// tiles, each on a thread of its own with a GDAL handle of its own (GDAL's
// datasets are not to be shared between threads), the caller's thread
// taking the first. Strips asked for one after another are read ahead the
// same way, a strip a thread, as many as the bound holds. The threads are
// the library's pool (Workers.h); the handles live with the dataset, each
// on the dataset's one descriptor. Cores are shared by every dataset of
// the process: a host already drawing on all of them gets no helpers.
#ifndef QVRS_RASTER_FORMATS_TIFFBLOCKROWS_H
#define QVRS_RASTER_FORMATS_TIFFBLOCKROWS_H

#include <gdal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RowSource.h"

namespace qvrs {

struct Presentation;

class BlockRows : public RowSource {
  public:
    // At most this many bytes (all bands) are held: a block row, or the
    // strips read ahead.
    static constexpr std::int64_t kMaxBytes = std::int64_t{32} << 20;
    // Strips read ahead go to a thread in runs of at least this many bytes.
    static constexpr std::size_t kMinRunBytes = std::size_t{64} << 10;

    // For a TIFF of bytes with blocks more than a row high, that GDAL
    // opened as `dataset` by `name` (helper handles are opened by it), or
    // of deeper samples presented scaled to bytes (Band::scaledMax), held
    // scaled alike; null otherwise.
    static std::unique_ptr<BlockRows> For(const Presentation& presented, std::string name,
                                          int threads);

    // At most `threads` decode a block row at once (0: all cores); samples
    // of 0..scaledMax scaled to bytes, or bytes as stored where it is 0.
    BlockRows(GDALDatasetH dataset, std::string name, int width, int height, int blockHeight,
              std::vector<int> gdalBands, int threads, int scaledMax = 0);
    ~BlockRows() override;  // inside a GdalCallScope, as the dataset
    BlockRows(const BlockRows&) = delete;
    BlockRows& operator=(const BlockRows&) = delete;

    // False when the block row cannot be read whole: the row is then read
    // through GDAL, so that damage is found row by row.
    bool Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) override;
    bool Scales() const override { return scaledMax_ > 0; }

  private:
    static std::vector<int> BandsFor(const Presentation& presented, int* blockHeight,
                                     int* scaledMax);
    bool Load(int blockRow);
    std::size_t BlockBytes() const;
    bool ReadPart(GDALDatasetH handle, int blockRow, int x0, int columns);
    // Up to `count` helper handles, opened as needed; fewer if GDAL refuses.
    int Helpers(int count);

    GDALDatasetH dataset_;
    std::string name_;
    std::vector<GDALDatasetH> helpers_;
    int blockWidth_ = 0;
    int width_;
    int height_;
    int blockHeight_;
    std::vector<int> gdalBands_;
    int maxThreads_;
    int scaledMax_;
    // Block rows first_ to first_ + count_ - 1, each band-sequential, each
    // BlockBytes() apart.
    std::vector<std::uint8_t> samples_;
    int first_ = -1;
    int count_ = 0;
    int failed_ = -1;
};

}  // namespace qvrs

#endif
