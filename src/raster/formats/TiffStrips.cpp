#include "TiffStrips.h"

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

#include "Presentation.h"
#include "Tiff.h"

namespace qvrs {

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

std::unique_ptr<PlainStrips> PlainStrips::For(const Presentation& presented,
                                              const std::shared_ptr<const Input>& input, int page) {
    GDALDatasetH gdal = presented.gdal.get();
    if (gdal == nullptr || presented.bands.empty() ||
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
    rows->width_ = presented.width;
    rows->height_ = presented.height;
    rows->pixelBytes_ = byBand ? 1 : static_cast<std::size_t>(samples);
    const std::int64_t rowBytes = std::int64_t{rows->width_} * static_cast<int>(rows->pixelBytes_);
    if (blockWidth != rows->width_ || rows->stripRows_ < 1 ||
        rowBytes * static_cast<std::int64_t>(rows->planes_.size()) > kMaxBytes ||
        std::int64_t{rows->Strips()} * static_cast<std::int64_t>(rows->planes_.size()) >
            kMostStrips) {
        return nullptr;  // tiles, rows too wide to hold, or too many strips
    }
    for (const Band& band : presented.bands) {
        const int sample = GDALGetBandNumber(band.gdalBand) - 1;
        if (band.pixels != nullptr || sample < 0 || sample >= samples) {
            return nullptr;
        }
        rows->bandSamples_.push_back(sample);
    }
    // The opacity from the same rows, where it is one of the file's samples.
    if (presented.alpha.gdalBand != nullptr && presented.alpha.pixels == nullptr) {
        const int sample = GDALGetBandNumber(presented.alpha.gdalBand) - 1;
        if (sample >= 0 && sample < samples) {
            rows->alphaBand_ = static_cast<int>(rows->bandSamples_.size());
            rows->bandSamples_.push_back(sample);
        }
    }
    rows->input_ = input;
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
