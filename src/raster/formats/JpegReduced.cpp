#include "JpegReduced.h"

#include <cpl_error.h>
#include <gdal.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// After it: libjpeg's message codes.
#include <jerror.h>

#include "BandPixels.h"
#include "JpegRows.h"
#include "LibjpegFailure.h"

namespace qvrs {
namespace {

// libjpeg's source reading the input through its one descriptor.
struct InputSource {
    static constexpr std::size_t kBufferBytes = 64 << 10;

    jpeg_source_mgr manager;
    const Input* input;
    std::int64_t at;
    JOCTET buffer[kBufferBytes];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillBuffer(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<InputSource*>(cinfo->src);
    const std::int64_t n = s->input->ReadAt(s->at, s->buffer, sizeof s->buffer);
    if (n <= 0) {
        // The file ends before its image does: warned of, and ended, as
        // libjpeg's own source ends it.
        cinfo->err->msg_code = JWRN_JPEG_EOF;
        cinfo->err->emit_message(reinterpret_cast<j_common_ptr>(cinfo), -1);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        s->manager.next_input_byte = s->buffer;
        s->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    s->at += n;
    s->manager.next_input_byte = s->buffer;
    s->manager.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

void SkipData(j_decompress_ptr cinfo, long n) {
    auto* s = reinterpret_cast<InputSource*>(cinfo->src);
    if (n <= 0) {
        return;
    }
    const auto skip = static_cast<std::size_t>(n);
    if (skip <= s->manager.bytes_in_buffer) {
        s->manager.next_input_byte += skip;
        s->manager.bytes_in_buffer -= skip;
        return;
    }
    s->at += static_cast<std::int64_t>(skip - s->manager.bytes_in_buffer);
    s->manager.bytes_in_buffer = 0;
}

// libjpeg's state, at an address of its own for its callbacks.
struct Decoder {
    jpeg_decompress_struct cinfo;
    LibjpegFailure failure;
    InputSource source;
    bool warned = false;  // of damage it decoded past
};

// Nothing in these two may need a destructor: a failure leaves by longjmp.
bool StartDecode(Decoder* d, int factor, int components, int width, int height) {
    if (setjmp(d->failure.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&d->cinfo);
    d->source.manager.init_source = InitSource;
    d->source.manager.fill_input_buffer = FillBuffer;
    d->source.manager.skip_input_data = SkipData;
    d->source.manager.resync_to_restart = jpeg_resync_to_restart;
    d->source.manager.term_source = TermSource;
    d->source.manager.next_input_byte = nullptr;
    d->source.manager.bytes_in_buffer = 0;
    d->source.at = 0;
    d->cinfo.src = &d->source.manager;
    jpeg_read_header(&d->cinfo, TRUE);
    d->cinfo.scale_num = 1;
    d->cinfo.scale_denom = static_cast<unsigned>(factor);
    d->cinfo.out_color_space = components == 1   ? JCS_GRAYSCALE
                               : components == 4 ? JCS_CMYK
                                                 : JCS_RGB;
    jpeg_start_decompress(&d->cinfo);
    return d->cinfo.output_components == components &&
           static_cast<int>(d->cinfo.output_width) == width &&
           static_cast<int>(d->cinfo.output_height) == height;
}

bool DecodeRow(Decoder* d, JSAMPROW row) {
    if (setjmp(d->failure.jump) != 0) {
        return false;
    }
    return jpeg_read_scanlines(&d->cinfo, &row, 1) == 1;
}

// The shrunk picture: decoded in bands where they can be had, else row
// after row, where a row above the last one decoded starts again from the
// top, and from a failed row on none is had. Past damage libjpeg warns of,
// rows are what it makes of it, each read warned of as GDAL's decoder warns
// (the dataset's reads then answer them as damaged).
class ReducedJpeg {
  public:
    ReducedJpeg(std::shared_ptr<const Input> input, std::unique_ptr<JpegRows> bands, int factor,
                int width, int height, int channels)
        : input_(std::move(input)),
          bands_(std::move(bands)),
          factor_(factor),
          width_(width),
          height_(height),
          channels_(channels),
          row_(static_cast<std::size_t>(width) * static_cast<std::size_t>(channels)) {}
    ~ReducedJpeg() { Stop(); }
    ReducedJpeg(const ReducedJpeg&) = delete;
    ReducedJpeg& operator=(const ReducedJpeg&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }

    // Inks are libjpeg's CMYK inverted, as the full picture presents them:
    // once a row, though each band asks for it.
    const std::uint8_t* Row(std::int64_t y) {
        const std::uint8_t* row = Decoded(y);
        if (row == nullptr || channels_ != 4) {
            return row;
        }
        if (y != invertedRow_) {
            inverted_.resize(row_.size());
            for (std::size_t i = 0; i < inverted_.size(); ++i) {
                inverted_[i] = static_cast<std::uint8_t>(255 - row[i]);
            }
            invertedRow_ = y;
        }
        return inverted_.data();
    }

  private:
    const std::uint8_t* Decoded(std::int64_t y) {
        if (y < 0 || y >= height_ || y >= failedFrom_) {
            return nullptr;
        }
        if (bands_) {
            // A row the bands cannot give (damage, or no helper was free)
            // is decoded in sequence, which decides what it is.
            if (const std::uint8_t* row = bands_->Row(static_cast<int>(y))) {
                return row;
            }
        }
        if (y == next_ - 1) {
            return Served(y);
        }
        if (!decoder_ || y < next_) {
            Stop();
            decoder_ = std::make_unique<Decoder>();
            std::memset(&decoder_->cinfo, 0, sizeof decoder_->cinfo);
            decoder_->failure.Install(reinterpret_cast<j_common_ptr>(&decoder_->cinfo));
            decoder_->failure.warned = &decoder_->warned;
            decoder_->source.input = input_.get();
            if (!StartDecode(decoder_.get(), factor_, channels_, width_, height_)) {
                return Failed(0);
            }
            NoteDamage(0);  // a progressive file's scans are read by now
        }
        while (next_ <= y) {
            if (!DecodeRow(decoder_.get(), row_.data())) {
                return Failed(next_);
            }
            NoteDamage(next_);
            ++next_;
        }
        return Served(y);
    }

    // Rows from `y` on are past damage if the decoder has warned by now.
    void NoteDamage(std::int64_t y) {
        if (decoder_->warned && y < damagedFrom_) {
            damagedFrom_ = y;
            damage_ = decoder_->failure.said;
        }
    }
    const std::uint8_t* Served(std::int64_t y) {
        if (y >= damagedFrom_) {
            CPLError(CE_Warning, CPLE_AppDefined, "libjpeg: %s", damage_.c_str());
        }
        return row_.data();
    }
    const std::uint8_t* Failed(std::int64_t from) {
        failedFrom_ = from;
        Stop();
        return nullptr;
    }
    void Stop() {
        if (decoder_) {
            jpeg_destroy_decompress(&decoder_->cinfo);
            decoder_.reset();
        }
        next_ = 0;
    }

    std::shared_ptr<const Input> input_;
    std::unique_ptr<JpegRows> bands_;
    int factor_;
    int width_;
    int height_;
    int channels_;
    std::vector<std::uint8_t> row_;
    std::vector<std::uint8_t> inverted_;
    std::int64_t invertedRow_ = -1;  // the row inverted_ holds
    std::unique_ptr<Decoder> decoder_;
    std::int64_t next_ = 0;  // the row the decoder gives next; row_ holds the one before
    std::int64_t failedFrom_ = INT64_MAX;
    std::int64_t damagedFrom_ = INT64_MAX;
    std::string damage_;  // what libjpeg said of it
};

}  // namespace

std::function<bool(int, Presentation*)> JpegReducer(const std::shared_ptr<const Input>& input,
                                                    int threads, const Presentation& full) {
    // Grey or RGB bytes as stored, or the four inks of a CMYK file.
    const std::size_t bands = full.bands.size();
    if ((bands != 1 && bands != 3 && bands != 4) || full.type != QVRS_Byte) {
        return {};
    }
    for (const Band& band : full.bands) {
        if ((bands == 4 ? !band.invertedInks : band.pixels != nullptr) ||
            band.gdalBand == nullptr || GDALGetRasterDataType(band.gdalBand) != GDT_Byte) {
            return {};
        }
    }
    const int width = full.width;
    const int height = full.height;
    const int channels = static_cast<int>(bands);
    return [input, threads, width, height, channels](int factor, Presentation* out) {
        const int w = (width + factor - 1) / factor;
        const int h = (height + factor - 1) / factor;
        std::unique_ptr<JpegRows> bands = JpegRows::Shrunk(input, threads, factor);
        if (bands && (bands->width() != w || bands->height() != h)) {
            bands.reset();
        }
        auto picture =
            std::make_shared<ReducedJpeg>(input, std::move(bands), factor, w, h, channels);
        out->width = w;
        out->height = h;
        out->type = QVRS_Byte;
        out->sequential = true;
        out->warnsOfDamage = true;
        out->AddOwnBands(channels, [&](int c) {
            return std::make_unique<PictureChannel<ReducedJpeg>>(picture, c);
        });
        return true;
    };
}

}  // namespace qvrs
