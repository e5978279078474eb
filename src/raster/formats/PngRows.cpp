/*
 * Decodes a non-interlaced PNG of 8 or 16 bits one row at a time with ISA-L and serves its
 * channels as bytes. PngRows::For checks that the presented bands match the file's channels, and
 * Restart sets the reader at the first IDAT. Read then calls NextRow until the wanted row is held;
 * NextRow takes bytes from Inflate, which gets compressed data through FeedInput, and undoes the
 * filter against the row before. Rows come in order, so reading one earlier than the held row
 * starts the image again. After a failure, reads return false until a Restart succeeds.
 */
#include "PngRows.h"

#include <gdal.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "BandPixels.h"
#include "Bytes.h"
#include "Presentation.h"

namespace qvrs {
namespace {

constexpr std::size_t kInputBytes = 64 << 10;
constexpr std::size_t kInflatedBytes = 256 << 10;

int ChannelsOf(int colourType) {
    switch (colourType) {
        case 0:  // grey
        case 3:  // palette
            return 1;
        case 2:  // RGB
            return 3;
        case 4:  // grey and alpha
            return 2;
        case 6:  // RGB and alpha
            return 4;
        default:
            return 0;
    }
}

std::uint8_t Paeth(int a, int b, int c) {
    // Worked in int, since p runs from -255 to 510. With a = 50, b = 60 and c = 40, p is 70, the
    // distances are 20, 10 and 30, and b is chosen. Ties go to a, then b, as PNG prescribes;
    // another order would decode other bytes.
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes a row's filter in place; `prior` is the row above, unfiltered (all
// zeros above the first). `bpp` bytes make a pixel.
bool Unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
              std::size_t bpp) {
    switch (type) {
        case 0:
            return true;
        case 1:
            // The first pixel has no left neighbour and stays as stored. Going left to right
            // matters: row[i - bpp] has to be unfiltered already. Sums wrap at 256, so 200 + 100
            // gives 44.
            for (std::size_t i = bpp; i < n; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
            }
            return true;
        case 2:
            for (std::size_t i = 0; i < n; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
            }
            return true;
        case 3:
            for (std::size_t i = 0; i < bpp && i < n; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + (prior[i] >> 1));
            }
            for (std::size_t i = bpp; i < n; ++i) {
                // The two bytes are added in int before halving: 200 and 101 average to 150, where
                // a byte sum would have wrapped to 45.
                row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
            }
            return true;
        case 4:
            for (std::size_t i = 0; i < bpp && i < n; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
            }
            for (std::size_t i = bpp; i < n; ++i) {
                row[i] = static_cast<std::uint8_t>(row[i] +
                                                   Paeth(row[i - bpp], prior[i], prior[i - bpp]));
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

std::unique_ptr<PngRows> PngRows::For(const PngHeader& header, const Presentation& presented,
                                      const std::shared_ptr<const Input>& input) {
    // A band's number is used as a PNG channel below, which holds only for a dataset of GDAL's PNG
    // driver.
    if (!presented.gdal || presented.bands.empty() ||
        !EQUAL(GDALGetDriverShortName(GDALGetDatasetDriver(presented.gdal.get())), "PNG")) {
        return nullptr;
    }
    const int channels = ChannelsOf(static_cast<int>(header.colourType));
    // Deflate, the one filter method, not interlaced.
    const bool plain = header.compression == 0 && header.filter == 0 && header.interlace == 0;
    if ((header.depth != 8 && header.depth != 16) || channels == 0 || !plain ||
        header.width != static_cast<std::uint32_t>(presented.width) ||
        header.height != static_cast<std::uint32_t>(presented.height)) {
        return nullptr;
    }
    // Bytes as stored, or 16-bit samples presented scaled to bytes, here
    // scaled alike.
    const bool wide = header.depth == 16;
    const auto held = [wide](const Band& band) {
        return wide ? band.scaledMax == 0xFFFF : band.pixels == nullptr;
    };
    std::vector<int> bandChannels;
    for (const Band& band : presented.bands) {
        const int channel = GDALGetBandNumber(band.gdalBand) - 1;
        if (!held(band) || channel < 0 || channel >= channels) {
            return nullptr;
        }
        bandChannels.push_back(channel);
    }
    // The opacity comes from the same rows, not from a second decode.
    int alphaBand = -1;
    // Unlike a colour band, an opacity that does not fit is left out, and alphaBand stays -1.
    // Otherwise it follows the colours: RGB with alpha gives channels 0, 1, 2, 3 and alphaBand 3.
    if (presented.alpha.gdalBand != nullptr && held(presented.alpha)) {
        const int channel = GDALGetBandNumber(presented.alpha.gdalBand) - 1;
        if (channel >= 0 && channel < channels) {
            alphaBand = static_cast<int>(bandChannels.size());
            bandChannels.push_back(channel);
        }
    }
    std::unique_ptr<PngRows> rows(new PngRows(input, presented.width, presented.height, channels,
                                              wide ? 2 : 1, std::move(bandChannels)));
    rows->alphaBand_ = alphaBand;
    return rows->Restart() ? std::move(rows) : nullptr;
}

PngRows::PngRows(std::shared_ptr<const Input> input, int width, int height, int channels,
                 int sampleBytes, std::vector<int> bandChannels)
    : input_(std::move(input)),
      height_(height),
      channels_(channels),
      sampleBytes_(sampleBytes),
      bandChannels_(std::move(bandChannels)),
      stride_(static_cast<std::size_t>(width) * channels * sampleBytes),
      state_(std::make_unique<inflate_state>()),
      compressed_(kInputBytes),
      inflated_(kInflatedBytes),
      row_(stride_ + 1),
      prior_(stride_ + 1) {}

PngRows::~PngRows() = default;

// To the first IDAT's data, with a new inflater and no rows made.
bool PngRows::Restart() {
    // Set first so that each early return leaves the reader failed; cleared once the state is
    // whole.
    failed_ = true;
    std::int64_t at = 8;
    std::uint8_t header[8];
    for (;;) {
        if (!input_->ReadExactly(at, header, 8)) {
            return false;
        }
        const std::uint32_t length = Be(header, 4);
        if (std::memcmp(header + 4, "IDAT", 4) == 0) {
            chunkLeft_ = length;
            // A chunk's CRC covers its type and data but not its length, so it starts from the
            // four type bytes.
            chunkCrc_ = crc32_gzip_refl(0, header + 4, 4);
            at_ = at + 8;
            break;
        }
        if (std::memcmp(header + 4, "IEND", 4) == 0 || length > 0x7FFFFFFFu) {
            return false;
        }
        at += 12 + static_cast<std::int64_t>(length);
    }
    // The init resets the state, so the zlib mode is set after it. ISAL_ZLIB makes the inflater
    // read the zlib header and check the Adler-32 at the end. Zero avail_in makes the first
    // Inflate call FeedInput.
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB;
    state_->avail_in = 0;
    taken_ = held_ = 0;
    std::fill(row_.begin(), row_.end(), 0);  // the row above the first, once swapped
    streamEnded_ = false;
    next_ = 0;
    failed_ = false;
    return true;
}

// More of the IDAT chunks' data for the inflater, each chunk's CRC checked
// at its end; false once they end.
bool PngRows::FeedInput() {
    // A loop, as an IDAT chunk may be empty. Callers come here only once avail_in is 0, since
    // compressed_ is overwritten below.
    while (chunkLeft_ == 0) {
        std::uint8_t bytes[12];  // this chunk's CRC, the next chunk's header
        if (!input_->ReadExactly(at_, bytes, 12) || Be(bytes, 4) != chunkCrc_ ||
            std::memcmp(bytes + 8, "IDAT", 4) != 0) {
            return false;
        }
        at_ += 12;
        chunkLeft_ = Be(bytes + 4, 4);
        chunkCrc_ = crc32_gzip_refl(0, bytes + 8, 4);
        if (chunkLeft_ > 0x7FFFFFFFu) {
            return false;
        }
    }
    const std::int64_t got =
        input_->ReadAt(at_, compressed_.data(), std::min<std::size_t>(chunkLeft_, kInputBytes));
    if (got <= 0) {
        return false;
    }
    const auto n = static_cast<std::size_t>(got);
    // ReadAt may return fewer bytes than asked, so the position, CRC and remainder move by what
    // came, and the next call goes on within the chunk.
    at_ += got;
    chunkCrc_ = crc32_gzip_refl(chunkCrc_, compressed_.data(), n);
    chunkLeft_ -= static_cast<std::uint32_t>(n);
    state_->next_in = compressed_.data();
    state_->avail_in = static_cast<std::uint32_t>(n);
    return true;
}

bool PngRows::Inflate(std::uint8_t* to, std::size_t n) {
    while (n > 0) {
        if (taken_ == held_) {
            if (streamEnded_) {
                return false;
            }
            state_->next_out = inflated_.data();
            state_->avail_out = static_cast<std::uint32_t>(inflated_.size());
            // Fills the buffer or reaches the stream's end. Where the input runs out first the
            // call fails, even if some rows were already inflated into the buffer.
            while (state_->avail_out > 0 && !streamEnded_) {
                if (state_->avail_in == 0 && !FeedInput()) {
                    return false;
                }
                if (isal_inflate(state_.get()) != ISAL_DECOMP_OK) {
                    return false;
                }
                streamEnded_ = state_->block_state == ISAL_BLOCK_FINISH;
            }
            taken_ = 0;
            held_ = inflated_.size() - state_->avail_out;
            if (held_ == 0) {
                return false;
            }
        }
        const std::size_t k = std::min(n, held_ - taken_);
        std::memcpy(to, inflated_.data() + taken_, k);
        taken_ += k;
        to += k;
        n -= k;
    }
    return true;
}

// The zlib stream of a whole image ends, its checksum right, once the last
// row is out (libpng checks it too). Not so, or more data than pixels: the
// last row goes to GDAL, whose answer stands.
bool PngRows::StreamEndsWell() {
    while (!streamEnded_) {
        std::uint8_t spare;
        state_->next_out = &spare;
        state_->avail_out = 1;
        if (state_->avail_in == 0 && !FeedInput()) {
            return false;
        }
        if (isal_inflate(state_.get()) != ISAL_DECOMP_OK || state_->avail_out == 0) {
            return false;  // broken, or more pixels than the image has
        }
        streamEnded_ = state_->block_state == ISAL_BLOCK_FINISH;
    }
    return true;
}

bool PngRows::NextRow() {
    // The swap makes the last row the prior one without a copy; row_ is then overwritten whole. A
    // failure can leave row_ partly written, hence failed_.
    std::swap(row_, prior_);
    if (!Inflate(row_.data(), row_.size()) ||
        !Unfilter(row_[0], row_.data() + 1, prior_.data() + 1, stride_,
                  static_cast<std::size_t>(channels_) * sampleBytes_) ||
        (next_ == height_ - 1 && taken_ == held_ && !StreamEndsWell())) {
        failed_ = true;
        return false;
    }
    ++next_;
    return true;
}

bool PngRows::Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) {
    // next_ counts the rows made, so row next_ - 1 is held. After row 5, next_ is 6: row 5 is
    // served as it is, row 8 decodes three more, and row 4 restarts and decodes 0 to 4.
    if (y < next_ - 1 && !Restart()) {
        return false;
    }
    while (!failed_ && next_ <= y) {
        NextRow();
    }
    if (failed_ || y != next_ - 1) {
        return false;
    }
    // The start skips the filter byte, then whole pixels, then channels: for 16-bit RGB, x 2 and
    // channel 1 start at 1 + 2 * 6 + 2 = 15.
    const std::size_t step = static_cast<std::size_t>(channels_) * sampleBytes_;
    const std::uint8_t* from =
        row_.data() + 1 + static_cast<std::size_t>(xOff) * step +
        static_cast<std::size_t>(bandChannels_[static_cast<std::size_t>(band)]) * sampleBytes_;
    if (sampleBytes_ == 2) {
        // Big-endian 16-bit samples, each the nearest of 256 levels.
        for (int x = 0; x < xSize; ++x) {
            const std::uint8_t* v = from + static_cast<std::size_t>(x) * step;
            // Bytes 0x12 0xC0 make 4800, and 4800 / 257 is about 18.7, so the level is 19, where
            // the high byte alone would give 18.
            out[static_cast<std::size_t>(x) * pixelSpace] =
                NearestLevel(std::uint64_t{v[0]} << 8 | v[1], 0xFFFF);
        }
        return true;
    }
    for (int x = 0; x < xSize; ++x) {
        out[static_cast<std::size_t>(x) * pixelSpace] = from[static_cast<std::size_t>(x) * step];
    }
    return true;
}

}  // namespace qvrs
