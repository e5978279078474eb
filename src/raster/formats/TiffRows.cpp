#include "TiffRows.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

// SSSE3's byte shuffle splits pixels of three bytes, where the processor
// has it (asked at run time).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define QVRS_SPLIT_SSSE3 1
#endif

#include "Dataset.h"
#include "GdalScope.h"
#include "Tiff.h"
#include "Workers.h"

namespace qvrs {
namespace {

// Columns of a held row into the caller's row, `pixelSpace` bytes apart.
void CopyOut(const std::uint8_t* row, int xSize, std::uint8_t* out, int pixelSpace) {
    if (pixelSpace == 1) {
        std::memcpy(out, row, static_cast<std::size_t>(xSize));
        return;
    }
    for (int x = 0; x < xSize; ++x) {
        out[static_cast<std::size_t>(x) * pixelSpace] = row[x];
    }
}

}  // namespace

std::vector<int> BlockRows::BandsFor(const Dataset& dataset, int* blockHeight) {
    std::vector<int> gdalBands;
    if (dataset.gdal == nullptr || dataset.bands.empty() ||
        !EQUAL(GDALGetDriverShortName(GDALGetDatasetDriver(dataset.gdal)), "GTiff")) {
        return gdalBands;
    }
    int blockWidth = 0;
    int height = 0;
    GDALGetBlockSize(dataset.bands[0].gdalBand, &blockWidth, &height);
    for (const Band& band : dataset.bands) {
        int w = 0;
        int h = 0;
        GDALGetBlockSize(band.gdalBand, &w, &h);
        if (band.pixels != nullptr || GDALGetRasterDataType(band.gdalBand) != GDT_Byte ||
            h != height) {
            return {};
        }
        gdalBands.push_back(GDALGetBandNumber(band.gdalBand));
    }
    const std::int64_t bytes =
        std::int64_t{dataset.width} * std::min(height, dataset.height) * dataset.bands.size();
    if (height <= 1 || bytes > kMaxBytes) {
        return {};
    }
    *blockHeight = height;
    return gdalBands;
}

std::unique_ptr<BlockRows> BlockRows::For(const Dataset& dataset, std::string name) {
    int blockHeight = 0;
    std::vector<int> gdalBands = BandsFor(dataset, &blockHeight);
    if (gdalBands.empty()) {
        return nullptr;
    }
    return std::make_unique<BlockRows>(dataset.gdal, std::move(name), dataset.width, dataset.height,
                                       blockHeight, std::move(gdalBands), dataset.decodeThreads);
}

BlockRows::BlockRows(GDALDatasetH dataset, std::string name, int width, int height, int blockHeight,
                     std::vector<int> gdalBands, int threads)
    : dataset_(dataset),
      name_(std::move(name)),
      width_(width),
      height_(height),
      blockHeight_(blockHeight),
      gdalBands_(std::move(gdalBands)),
      maxThreads_(threads) {
    int ignored = 0;
    GDALGetBlockSize(GDALGetRasterBand(dataset, gdalBands_[0]), &blockWidth_, &ignored);
}

BlockRows::~BlockRows() {
    for (GDALDatasetH helper : helpers_) {
        GDALClose(helper);
    }
}

int BlockRows::Helpers(int count) {
    while (static_cast<int>(helpers_.size()) < count) {
        GdalCallScope scope;
        GDALDatasetH helper = OpenTiff(name_.c_str());
        // The same image, or none: the name may have been given to another
        // file since.
        if (helper == nullptr || GDALGetRasterXSize(helper) != width_ ||
            GDALGetRasterYSize(helper) != height_ ||
            GDALGetRasterCount(helper) != GDALGetRasterCount(dataset_)) {
            if (helper != nullptr) {
                GDALClose(helper);
            }
            break;
        }
        helpers_.push_back(helper);
    }
    return std::min(count, static_cast<int>(helpers_.size()));
}

std::size_t BlockRows::BlockBytes() const {
    return static_cast<std::size_t>(width_) * blockHeight_ * gdalBands_.size();
}

// Block row `blockRow`, columns [x0, x0 + columns), into its place in the
// batch: band-sequential, as many rows as it has.
bool BlockRows::ReadPart(GDALDatasetH handle, int blockRow, int x0, int columns) {
    const int top = blockRow * blockHeight_;
    const int rows = std::min(blockHeight_, height_ - top);
    const std::size_t plane = static_cast<std::size_t>(width_) * rows;
    std::uint8_t* at = samples_.data() + static_cast<std::size_t>(blockRow - first_) * BlockBytes();
    return GDALDatasetRasterIO(handle, GF_Read, x0, top, columns, rows, at + x0, columns, rows,
                               GDT_Byte, static_cast<int>(gdalBands_.size()), gdalBands_.data(), 1,
                               width_, static_cast<int>(plane)) == CE_None;
}

bool BlockRows::Load(int blockRow) {
    const int tiles = (width_ + blockWidth_ - 1) / blockWidth_;
    const int limit = maxThreads_ > 0 ? maxThreads_ : workers::Cores();
    // Strips read one after another are read ahead, as many as fit the
    // bound, a run of strips a thread: small strips go several to a run,
    // since waking a thread for a strip of a few hundred samples costs
    // more than decoding it. A row of tiles is split across threads.
    const bool onward = count_ > 0 && blockRow == first_ + count_;
    const int blockRows = (height_ + blockHeight_ - 1) / blockHeight_;
    const std::size_t blockBytes = std::max<std::size_t>(1, BlockBytes());
    const int fit = static_cast<int>(
        std::max<std::int64_t>(1, kMaxBytes / static_cast<std::int64_t>(blockBytes)));
    // The strips this load may take; a row of tiles is loaded alone.
    const int ahead = onward ? std::min(blockRows - blockRow, fit) : 1;
    const int perRun = static_cast<int>(std::max<std::size_t>(1, kMinRunBytes / blockBytes));
    const int wanted =
        tiles > 1 ? std::min(tiles, limit) - 1 : std::min(limit, (ahead + perRun - 1) / perRun) - 1;
    const int reserved = workers::Reserve(std::max(0, wanted));
    const int helpers = reserved > 0 ? Helpers(reserved) : 0;
    const int parts = helpers + 1;
    const int strips = tiles > 1 ? 1 : std::min(ahead, parts * perRun);
    first_ = blockRow;
    count_ = 0;
    samples_.resize(BlockBytes() * static_cast<std::size_t>(strips));
    // Part p: tiles [p * tiles / parts, (p + 1) * tiles / parts) of the
    // block row, or block rows blockRow + [p * strips / parts,
    // (p + 1) * strips / parts), each until one cannot be read.
    auto columnOf = [&](int p) { return std::min(width_, p * tiles / parts * blockWidth_); };
    std::vector<char> read(static_cast<std::size_t>(tiles > 1 ? parts : strips), 0);
    auto readPart = [&](GDALDatasetH handle, int p) {
        if (tiles > 1) {
            read[static_cast<std::size_t>(p)] =
                ReadPart(handle, blockRow, columnOf(p), columnOf(p + 1) - columnOf(p));
            return;
        }
        for (int s = p * strips / parts; s < (p + 1) * strips / parts; ++s) {
            read[static_cast<std::size_t>(s)] = ReadPart(handle, blockRow + s, 0, width_);
            if (read[static_cast<std::size_t>(s)] == 0) {
                return;
            }
        }
    };
    workers::Run(parts, [&](int p) {
        if (p == 0) {
            readPart(dataset_, 0);
            return;
        }
        // A helper's messages are kept quiet too, and GDAL starts no
        // threads of its own from it, whatever the host set.
        GdalQuietScope quiet;
        OneDecodingThread alone;
        readPart(helpers_[static_cast<std::size_t>(p) - 1], p);
    });
    workers::Unreserve(reserved);
    if (tiles > 1) {
        count_ = std::find(read.begin(), read.end(), 0) == read.end() ? 1 : 0;
    } else {
        // The strips read whole up to the first that was not; that one is
        // tried again when it is asked for.
        count_ = static_cast<int>(std::find(read.begin(), read.end(), 0) - read.begin());
    }
    if (count_ == 0) {
        failed_ = blockRow;
        return false;
    }
    return true;
}

bool BlockRows::Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) {
    const int blockRow = y / blockHeight_;
    const bool held = blockRow >= first_ && blockRow < first_ + count_;
    if (!held && (blockRow == failed_ || !Load(blockRow))) {
        return false;
    }
    const int top = blockRow * blockHeight_;
    const std::size_t rows = static_cast<std::size_t>(std::min(blockHeight_, height_ - top));
    const std::uint8_t* row = samples_.data() +
                              static_cast<std::size_t>(blockRow - first_) * BlockBytes() +
                              (static_cast<std::size_t>(band) * rows + (y - top)) * width_ + xOff;
    CopyOut(row, xSize, out, pixelSpace);
    return true;
}

namespace {

// Interleaved pixels of `Samples` bytes into a plane a sample, `plane`
// bytes apart: one pass over the rows, where a gather a band would pass
// over them once a band, a byte at a time. (Pixels of 2 and 4 bytes the
// compiler vectorizes; of 3 it does not, hence Split3 below.)
template <std::size_t Samples>
void Split(const std::uint8_t* __restrict from, std::size_t pixels, std::uint8_t* __restrict to,
           std::size_t plane) {
    for (std::size_t i = 0; i < pixels; ++i) {
        for (std::size_t c = 0; c < Samples; ++c) {
            to[c * plane + i] = from[i * Samples + c];
        }
    }
}

#if defined(QVRS_SPLIT_SSSE3)
// For plane c, the shuffle that takes its bytes of 16 pixels from third k
// of their 48 bytes: lane j holds byte 3j + c where that byte lies in the
// third, else nothing (-128).
struct ThirdMasks {
    alignas(16) std::int8_t lanes[3][3][16];
};
constexpr ThirdMasks MakeThirdMasks() {
    ThirdMasks masks{};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 16; ++j) {
                const int byte = 3 * j + c;
                masks.lanes[c][k][j] = static_cast<std::int8_t>(byte / 16 == k ? byte % 16 : -128);
            }
        }
    }
    return masks;
}
constexpr ThirdMasks kThirdMasks = MakeThirdMasks();

// Split<3> 16 pixels at a time, three shuffles a plane; answers how many
// pixels it split (a multiple of 16).
__attribute__((target("ssse3"))) std::size_t Split3Ssse3(const std::uint8_t* from,
                                                         std::size_t pixels, std::uint8_t* to,
                                                         std::size_t plane) {
    const auto mask = [](int c, int k) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kThirdMasks.lanes[c][k]));
    };
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m128i third[3] = {
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * i)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * i + 16)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * i + 32))};
        for (int c = 0; c < 3; ++c) {
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(third[0], mask(c, 0)),
                                                        _mm_shuffle_epi8(third[1], mask(c, 1))),
                                           _mm_shuffle_epi8(third[2], mask(c, 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c * plane + i), v);
        }
    }
    return i;
}
#endif

void Split3(const std::uint8_t* from, std::size_t pixels, std::uint8_t* to, std::size_t plane) {
    std::size_t done = 0;
#if defined(QVRS_SPLIT_SSSE3)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        done = Split3Ssse3(from, pixels, to, plane);
    }
#endif
    Split<3>(from + 3 * done, pixels - done, to + done, plane);
}

void Split(const std::uint8_t* from, std::size_t pixels, std::size_t samples, std::uint8_t* to) {
    switch (samples) {
        case 2:
            return Split<2>(from, pixels, to, pixels);
        case 3:
            return Split3(from, pixels, to, pixels);
        case 4:
            return Split<4>(from, pixels, to, pixels);
        default:
            for (std::size_t i = 0; i < pixels; ++i) {
                for (std::size_t c = 0; c < samples; ++c) {
                    to[c * pixels + i] = from[i * samples + c];
                }
            }
    }
}

}  // namespace

std::unique_ptr<PlainStrips> PlainStrips::For(const Dataset& dataset, int page) {
    GDALDatasetH gdal = dataset.gdal;
    if (gdal == nullptr || dataset.bands.empty() ||
        !EQUAL(GDALGetDriverShortName(GDALGetDatasetDriver(gdal)), "GTiff") ||
        GDALGetMetadataItem(gdal, "COMPRESSION", "IMAGE_STRUCTURE") != nullptr ||
        GDALGetMetadataItem(gdal, "SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE") != nullptr) {
        return nullptr;
    }
    const char* interleave = GDALGetMetadataItem(gdal, "INTERLEAVE", "IMAGE_STRUCTURE");
    const int samples = GDALGetRasterCount(gdal);
    const bool byBand = samples == 1 || (interleave != nullptr && EQUAL(interleave, "BAND"));
    if (!byBand && (interleave == nullptr || !EQUAL(interleave, "PIXEL"))) {
        return nullptr;
    }
    std::unique_ptr<PlainStrips> rows(new PlainStrips());
    int blockWidth = 0;
    for (int b = 1; b <= samples; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(gdal, b);
        int w = 0;
        int h = 0;
        GDALGetBlockSize(band, &w, &h);
        if (GDALGetRasterDataType(band) != GDT_Byte ||
            GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE") != nullptr ||
            (b > 1 && (w != blockWidth || h != rows->stripRows_))) {
            return nullptr;
        }
        blockWidth = w;
        rows->stripRows_ = h;
        if (byBand || b == 1) {
            rows->planes_.push_back(band);
        }
    }
    rows->width_ = dataset.width;
    rows->height_ = dataset.height;
    rows->pixelBytes_ = byBand ? 1 : static_cast<std::size_t>(samples);
    const std::int64_t rowBytes = std::int64_t{rows->width_} * static_cast<int>(rows->pixelBytes_);
    if (blockWidth != rows->width_ || rows->stripRows_ < 1 ||
        rowBytes * static_cast<std::int64_t>(rows->planes_.size()) > kMaxBytes) {
        return nullptr;  // tiles, or rows too wide to hold
    }
    for (const Band& band : dataset.bands) {
        const int sample = GDALGetBandNumber(band.gdalBand) - 1;
        if (band.pixels != nullptr || sample < 0 || sample >= samples) {
            return nullptr;
        }
        rows->bandSamples_.push_back(sample);
    }
    // The opacity from the same rows, where it is one of the file's samples.
    if (dataset.alpha.gdalBand != nullptr && dataset.alpha.pixels == nullptr) {
        const int sample = GDALGetBandNumber(dataset.alpha.gdalBand) - 1;
        if (sample >= 0 && sample < samples) {
            rows->alphaBand_ = static_cast<int>(rows->bandSamples_.size());
            rows->bandSamples_.push_back(sample);
        }
    }
    rows->input_ = dataset.input.input();
    rows->stripAt_.assign(rows->planes_.size() * static_cast<std::size_t>(rows->Strips()), -2);
    rows->ListStrips(page);
    return rows;
}

void PlainStrips::ListStrips(int page) {
    const auto strips = static_cast<std::size_t>(Strips());
    std::vector<std::uint64_t> starts;
    std::vector<std::uint64_t> sizes;
    if (!TiffPageStrips(*input_, page, stripAt_.size(), &starts, &sizes)) {
        return;
    }
    // Taken only where GDAL places the first and the last strip alike: the
    // directory read is the one it opened, its lists read as libtiff reads
    // them.
    const auto agrees = [&](int plane, std::size_t strip) {
        const std::size_t n = static_cast<std::size_t>(plane) * strips + strip;
        return GdalStripAt(plane, static_cast<int>(strip)) ==
               Placed(static_cast<int>(strip), starts[n], sizes[n]);
    };
    const int lastPlane = static_cast<int>(planes_.size()) - 1;
    if (!agrees(0, 0) || !agrees(lastPlane, strips - 1)) {
        return;
    }
    for (std::size_t n = 0; n < stripAt_.size(); ++n) {
        stripAt_[n] = Placed(static_cast<int>(n % strips), starts[n], sizes[n]);
    }
}

std::int64_t PlainStrips::Placed(int strip, std::uint64_t start, std::uint64_t bytes) const {
    const int rows = std::min(stripRows_, height_ - strip * stripRows_);
    const std::uint64_t needed =
        static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(width_) * pixelBytes_;
    const auto size = static_cast<std::uint64_t>(input_->size());
    // A strip shorter than its rows, or past the end of the file, is
    // GDAL's to answer.
    if (start > 0 && bytes >= needed && needed <= size && start <= size - needed) {
        return static_cast<std::int64_t>(start);
    }
    return -1;
}

std::int64_t PlainStrips::GdalStripAt(int plane, int strip) const {
    const std::string block = "_0_" + std::to_string(strip);
    GDALRasterBandH band = planes_[static_cast<std::size_t>(plane)];
    const char* offset = GDALGetMetadataItem(band, ("BLOCK_OFFSET" + block).c_str(), "TIFF");
    const char* size = GDALGetMetadataItem(band, ("BLOCK_SIZE" + block).c_str(), "TIFF");
    if (offset == nullptr || size == nullptr) {
        return -1;
    }
    return Placed(strip, std::strtoull(offset, nullptr, 10), std::strtoull(size, nullptr, 10));
}

std::int64_t PlainStrips::StripAt(int plane, int strip) {
    std::int64_t& at = stripAt_[static_cast<std::size_t>(plane) * Strips() + strip];
    if (at == -2) {
        at = GdalStripAt(plane, strip);
    }
    return at;
}

bool PlainStrips::Load(int y) {
    const int strip = y / stripRows_;
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * pixelBytes_;
    const int fit = static_cast<int>(std::max<std::int64_t>(
        1, kReadBytes / static_cast<std::int64_t>(rowBytes * planes_.size())));
    const int last = std::min(height_, y + fit);  // past the last row that fits
    // Rows asked one after another (every row drawn), the strips
    // after this one join the read while each lies right after the one
    // before in every plane, as writers lay them out. Rows asked with gaps
    // between (a picture drawn smaller) take their own strip only.
    const bool onward = y == lastAsked_ + 1;
    int end = std::min(last, (strip + 1) * stripRows_);
    const std::int64_t stripBytes = std::int64_t{stripRows_} * static_cast<std::int64_t>(rowBytes);
    while (onward && end < last) {
        const int next = end / stripRows_;
        bool follows = true;
        for (std::size_t p = 0; p < planes_.size() && follows; ++p) {
            const std::int64_t first = StripAt(static_cast<int>(p), strip);
            follows = first >= 0 && StripAt(static_cast<int>(p), next) ==
                                        first + std::int64_t{next - strip} * stripBytes;
        }
        if (!follows) {
            break;
        }
        end = std::min(last, (next + 1) * stripRows_);
    }
    const int rows = end - y;
    const std::size_t planeBytes = static_cast<std::size_t>(rows) * rowBytes;
    const bool interleaved = pixelBytes_ > 1;
    // Held for as many rows as fit, once, and never cleared: every byte
    // used is read first.
    const std::size_t held = static_cast<std::size_t>(fit) * rowBytes * planes_.size();
    if (!rows_ || (interleaved && !raw_)) {
        rows_.reset(new (std::nothrow) std::uint8_t[held]);
        raw_.reset(interleaved ? new (std::nothrow) std::uint8_t[held] : nullptr);
        if (!rows_ || (interleaved && !raw_)) {
            return false;
        }
    }
    // Interleaved rows are read aside, then split a plane a sample.
    std::uint8_t* const read = interleaved ? raw_.get() : rows_.get();
    top_ = bottom_ = 0;
    for (std::size_t p = 0; p < planes_.size(); ++p) {
        const std::int64_t at = StripAt(static_cast<int>(p), strip);
        if (at < 0 || !input_->ReadExactly(at + std::int64_t{y - strip * stripRows_} *
                                                    static_cast<std::int64_t>(rowBytes),
                                           read + p * planeBytes, planeBytes)) {
            return false;
        }
    }
    if (interleaved) {
        Split(raw_.get(), static_cast<std::size_t>(rows) * width_, pixelBytes_, rows_.get());
    }
    top_ = y;
    bottom_ = y + rows;
    return true;
}

bool PlainStrips::Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) {
    if (band < 0 || band >= static_cast<int>(bandSamples_.size()) || y < 0 || y >= height_) {
        return false;
    }
    if ((y < top_ || y >= bottom_) && !Load(y)) {
        lastAsked_ = y;
        return false;
    }
    lastAsked_ = y;
    // Held a plane a sample, whatever the file's interleaving.
    const std::size_t sample =
        static_cast<std::size_t>(bandSamples_[static_cast<std::size_t>(band)]);
    const std::uint8_t* row =
        rows_.get() +
        (sample * static_cast<std::size_t>(bottom_ - top_) + static_cast<std::size_t>(y - top_)) *
            static_cast<std::size_t>(width_) +
        static_cast<std::size_t>(xOff);
    CopyOut(row, xSize, out, pixelSpace);
    return true;
}

}  // namespace qvrs
