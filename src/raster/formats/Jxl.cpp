// JPEG XL, read through libjxl: the bare codestream and the container, fed
// from the one look's descriptor in pieces, its header read once in the
// look, the picture decoded whole at its first read on the library's
// workers (libjxl's parallel runner over the pool), 16-bit samples at the
// nearest of 256 levels. The orientation is kept as the file's fact, so
// that it is applied as an Exif tag is. A CMYK file's inks (its three
// colour channels and its black extra channel) are stored as libjxl's own
// colour management reads them, 0 the most ink and the maximum none: they
// are presented as inks, each sample's complement.
#include <cpl_error.h>
#include <jxl/decode.h>
#include <jxl/parallel_runner.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Format.h"
#include "Reason.h"
#include "Workers.h"

namespace qvrs {
namespace {

// What the header says, before orientation.
struct JxlHeader {
    int width = 0;
    int height = 0;
    int colours = 0;  // 1 grey, 3 RGB, 4 CMYK
    int black = -1;   // CMYK's: the extra channel of the black ink
    bool alpha = false;
    int bits = 8;
    int orientation = 1;
    int frames = 1;
    bool floats = false;
};

#if defined(_WIN32)
// The Windows build's libjxl is built without Debian's error printing.
struct LibjxlLinesDropped {
    LibjxlLinesDropped() {}
};
#else
// Debian's libjxl 0.7 writes a line to standard error for each step of an
// error in a file it reads ("./lib/jxl/dec_group.cc:508: JXL_FAILURE: ...").
// The library prints nothing: while libjxl works, standard error goes
// through a pipe whose reader passes every line on to where it went
// before, but libjxl's own, so that nothing another thread writes is lost.
class LibjxlLinesDropped {
  public:
    LibjxlLinesDropped() {
        std::lock_guard<std::mutex> lock(Mutex());
        if (users_++ == 0) {
            Start();
        }
    }
    ~LibjxlLinesDropped() {
        std::lock_guard<std::mutex> lock(Mutex());
        if (--users_ == 0) {
            Stop();
        }
    }
    LibjxlLinesDropped(const LibjxlLinesDropped&) = delete;
    LibjxlLinesDropped& operator=(const LibjxlLinesDropped&) = delete;

  private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static void Start() {
        int lines[2];
        int stop[2];
        std::fflush(stderr);
        if (pipe(lines) != 0) {
            return;
        }
        if (pipe(stop) != 0) {
            close(lines[0]);
            close(lines[1]);
            return;
        }
        for (int fd : {lines[0], lines[1], stop[0], stop[1]}) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        fcntl(lines[0], F_SETFL, O_NONBLOCK);
        saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved_ < 0 || dup2(lines[1], 2) < 0) {
            for (int fd : {lines[0], lines[1], stop[0], stop[1], saved_}) {
                if (fd >= 0) {
                    close(fd);
                }
            }
            saved_ = -1;
            return;
        }
        close(lines[1]);
        stop_ = stop[1];
        reader_ = std::thread(Forward, lines[0], stop[0], saved_);
    }
    static void Stop() {
        if (saved_ < 0) {
            return;
        }
        std::fflush(stderr);
        dup2(saved_, 2);
        // Told to end, not left to wait for the pipe's last writer: a child
        // started meanwhile may hold it.
        const char end = 0;
        (void)write(stop_, &end, 1);
        reader_.join();
        close(stop_);
        close(saved_);
        saved_ = -1;
    }
    // Every line from `from` on to `to` but libjxl's own, until told on
    // `stop` (what `from` holds then is passed on first).
    static void Forward(int from, int stop, int to) {
        std::string line;
        char bytes[4096];
        const auto pass = [&] {
            if (line.rfind("./lib/jxl/", 0) != 0) {
                for (std::size_t at = 0; at < line.size();) {
                    const ssize_t n = write(to, line.data() + at, line.size() - at);
                    if (n <= 0) {
                        break;
                    }
                    at += static_cast<std::size_t>(n);
                }
            }
            line.clear();
        };
        const auto drain = [&] {
            for (ssize_t n; (n = read(from, bytes, sizeof bytes)) > 0;) {
                for (ssize_t i = 0; i < n; ++i) {
                    line += bytes[i];
                    if (bytes[i] == '\n') {
                        pass();
                    }
                }
            }
        };
        for (;;) {
            pollfd fds[2] = {{from, POLLIN, 0}, {stop, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                continue;  // interrupted
            }
            drain();
            if (fds[1].revents != 0) {
                break;
            }
        }
        pass();
        close(from);
        close(stop);
    }

    static inline int users_ = 0;
    static inline int saved_ = -1;
    static inline int stop_ = -1;
    static inline std::thread reader_;
};
#endif

struct DecoderFree {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
using DecoderPtr = std::unique_ptr<JxlDecoder, DecoderFree>;

// libjxl's parallel parts on the library's workers: the cores no other job
// of the process is using, the caller one of them, at most *limit (an int;
// 0, or no limit, for as many as there are cores).
JxlParallelRetCode RunOnWorkers(void* limit, void* opaque, JxlParallelRunInit init,
                                JxlParallelRunFunction run, std::uint32_t start,
                                std::uint32_t end) {
    const int asked = limit != nullptr ? *static_cast<const int*>(limit) : 0;
    const auto most = static_cast<std::uint32_t>(asked > 0 ? asked : workers::Cores());
    const std::uint32_t count = end > start ? end - start : 0;
    const int helpers =
        count > 1 ? workers::Reserve(static_cast<int>(std::min(count, most)) - 1) : 0;
    const int threads = helpers + 1;
    if (init(opaque, static_cast<std::size_t>(threads)) != 0) {
        workers::Unreserve(helpers);
        return JXL_PARALLEL_RET_RUNNER_ERROR;
    }
    std::atomic<std::uint32_t> next{start};
    workers::Run(threads, [&](int thread) {
        for (std::uint32_t v; (v = next.fetch_add(1)) < end;) {
            run(opaque, v, static_cast<std::size_t>(thread));
        }
    });
    workers::Unreserve(helpers);
    return 0;
}

// Runs `decoder` over `input` until it answers an event (or fails),
// handing it the file in pieces; JXL_DEC_NEED_MORE_INPUT once the file has
// ended.
class Feed {
  public:
    Feed(const Input& input, JxlDecoder* decoder) : input_(input), decoder_(decoder) {}

    JxlDecoderStatus Next() {
        for (;;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(decoder_);
            if (status != JXL_DEC_NEED_MORE_INPUT) {
                return status;
            }
            if (!More()) {
                return JXL_DEC_NEED_MORE_INPUT;  // the file ends before the picture does
            }
        }
    }

  private:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;

    bool More() {
        const std::size_t left = JxlDecoderReleaseInput(decoder_);
        if (at_ >= input_.size()) {
            return false;
        }
        // What libjxl has not taken yet comes first again.
        std::vector<std::uint8_t> kept(piece_.end() - static_cast<std::ptrdiff_t>(left),
                                       piece_.end());
        const std::size_t more =
            static_cast<std::size_t>(std::min<std::int64_t>(kPiece, input_.size() - at_));
        piece_ = std::move(kept);
        piece_.resize(left + more);
        if (!input_.ReadExactly(at_, piece_.data() + left, more)) {
            return false;
        }
        at_ += static_cast<std::int64_t>(more);
        // The input is never closed: at the file's end libjxl asks for more,
        // answered here as the end, rather than failing (and printing) itself.
        return JxlDecoderSetInput(decoder_, piece_.data(), piece_.size()) == JXL_DEC_SUCCESS;
    }

    const Input& input_;
    JxlDecoder* decoder_;
    std::vector<std::uint8_t> piece_;
    std::int64_t at_ = 0;
};

// A decoder set up as every read of the file is: the orientation kept, the
// library's workers, at most *threads of them (null: as many as there are
// cores).
DecoderPtr NewDecoder(int events, int* threads = nullptr) {
    DecoderPtr decoder(JxlDecoderCreate(nullptr));
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(decoder.get(), RunOnWorkers, threads) != JXL_DEC_SUCCESS) {
        return nullptr;
    }
    return decoder;
}

// Whether the colours libjxl gives are sRGB's, as it describes them.
bool IsSrgb(const JxlColorEncoding& e) {
    return e.color_space != JXL_COLOR_SPACE_XYB && e.color_space != JXL_COLOR_SPACE_UNKNOWN &&
           e.white_point == JXL_WHITE_POINT_D65 &&
           (e.color_space == JXL_COLOR_SPACE_GRAY || e.primaries == JXL_PRIMARIES_SRGB) &&
           e.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The profile of the colours libjxl gives (an XYB image's are converted
// to the colour space it was made from); none for sRGB.
ColourProfile ProfileOf(const JxlDecoder* decoder) {
    ColourProfile profile;
    JxlColorEncoding encoding;
    std::size_t size = 0;
    if ((JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                            &encoding) == JXL_DEC_SUCCESS &&
         IsSrgb(encoding)) ||
        JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size < 128 || !profile.Fits(size)) {
        return profile;
    }
    profile.bytes.resize(size);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       profile.bytes.data(), size) != JXL_DEC_SUCCESS) {
        profile.bytes.clear();
    }
    return profile;
}

// The header and the colour profile, and the frames of an animation
// (their headers alone read).
bool ReadHeader(const Input& input, JxlHeader* header, ColourProfile* profile) {
    const LibjxlLinesDropped quiet;
    DecoderPtr decoder = NewDecoder(JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME);
    if (!decoder) {
        return false;
    }
    Feed feed(input, decoder.get());
    if (feed.Next() != JXL_DEC_BASIC_INFO) {
        return false;
    }
    JxlBasicInfo info;
    if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS || info.xsize < 1 ||
        info.ysize < 1 || info.xsize > 0x7FFFFFFF || info.ysize > 0x7FFFFFFF) {
        return false;
    }
    header->width = static_cast<int>(info.xsize);
    header->height = static_cast<int>(info.ysize);
    header->colours = info.num_color_channels == 1 ? 1 : 3;
    for (std::uint32_t i = 0; header->colours == 3 && i < info.num_extra_channels; ++i) {
        JxlExtraChannelInfo extra;
        if (JxlDecoderGetExtraChannelInfo(decoder.get(), i, &extra) == JXL_DEC_SUCCESS &&
            extra.type == JXL_CHANNEL_BLACK) {
            header->colours = 4;
            header->black = static_cast<int>(i);
            break;
        }
    }
    header->alpha = info.alpha_bits != 0;
    header->bits = static_cast<int>(info.bits_per_sample);
    header->floats = info.exponent_bits_per_sample != 0;
    header->orientation = static_cast<int>(info.orientation);
    if (feed.Next() != JXL_DEC_COLOR_ENCODING) {
        return false;
    }
    *profile = ProfileOf(decoder.get());
    if (!info.have_animation) {
        return true;
    }
    header->frames = 0;
    for (JxlDecoderStatus status; (status = feed.Next()) == JXL_DEC_FRAME;) {
        ++header->frames;
        // Its pixels are not decoded. (libjxl 0.7 answers an error here for
        // frames it skips all the same.)
        JxlDecoderSkipCurrentFrame(decoder.get());
    }
    return header->frames > 0;
}

// The picture of frame `page` (from 1), decoded whole when a row is first
// asked for, as bytes of `channels` interleaved. Rows fail once decoding
// has. A file that ends before its picture does is drawn as far as libjxl
// decoded it (its coarse passes, the groups the file holds), as viewers
// show it, each row served with a warning of the damage.
class JxlPicture {
  public:
    // At most `threads` decode at once (0: as many as there are cores).
    JxlPicture(std::shared_ptr<const Input> input, const JxlHeader& header, int page, int threads)
        : input_(std::move(input)),
          header_(header),
          page_(page),
          threads_(threads),
          channels_(header.colours + (header.alpha ? 1 : 0)) {}

    int width() const { return header_.width; }
    int height() const { return header_.height; }
    int channels() const { return channels_; }

    const std::uint8_t* Row(std::int64_t y) {
        std::call_once(decoded_, [this] { ok_ = Decode(); });
        if (!ok_ || y < 0 || y >= header_.height) {
            return nullptr;
        }
        if (cut_) {
            CPLError(CE_Warning, CPLE_AppDefined,
                     "libjxl: the file ends before its picture does; drawn as far as it decodes");
        }
        return &bytes_[static_cast<std::size_t>(y) * static_cast<std::size_t>(header_.width) *
                       static_cast<std::size_t>(channels_)];
    }

  private:
    bool Decode() {
        const LibjxlLinesDropped quiet;
        DecoderPtr decoder = NewDecoder(JXL_DEC_FULL_IMAGE, &threads_);
        if (!decoder) {
            return false;
        }
        if (page_ > 1) {
            JxlDecoderSkipFrames(decoder.get(), static_cast<std::size_t>(page_ - 1));
        }
        const bool wide = header_.bits > 8;
        const bool inks = header_.black >= 0;
        // libjxl's interleaved samples: the colours (CMY of inks) and the
        // opacity; the black ink comes in a plane of its own.
        const int interleaved = channels_ - (inks ? 1 : 0);
        const JxlPixelFormat format = {static_cast<std::uint32_t>(interleaved),
                                       wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_LITTLE_ENDIAN,
                                       0};
        const JxlPixelFormat plane = {1, format.data_type, JXL_LITTLE_ENDIAN, 0};
        const std::size_t pixels =
            static_cast<std::size_t>(header_.width) * static_cast<std::size_t>(header_.height);
        const std::size_t samples = pixels * static_cast<std::size_t>(channels_);
        const std::size_t sampleBytes = wide ? 2 : 1;
        std::vector<std::uint8_t> out;
        std::vector<std::uint8_t> black;
        Feed feed(*input_, decoder.get());
        for (;;) {
            const JxlDecoderStatus status = feed.Next();
            if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                std::size_t bytes = 0;
                if (JxlDecoderImageOutBufferSize(decoder.get(), &format, &bytes) !=
                        JXL_DEC_SUCCESS ||
                    bytes != pixels * static_cast<std::size_t>(interleaved) * sampleBytes) {
                    return false;
                }
                out.resize(bytes);
                if (JxlDecoderSetImageOutBuffer(decoder.get(), &format, out.data(), bytes) !=
                    JXL_DEC_SUCCESS) {
                    return false;
                }
                if (inks) {
                    const auto index = static_cast<std::uint32_t>(header_.black);
                    if (JxlDecoderExtraChannelBufferSize(decoder.get(), &plane, &bytes, index) !=
                            JXL_DEC_SUCCESS ||
                        bytes != pixels * sampleBytes) {
                        return false;
                    }
                    black.resize(bytes);
                    if (JxlDecoderSetExtraChannelBuffer(decoder.get(), &plane, black.data(), bytes,
                                                        index) != JXL_DEC_SUCCESS) {
                        return false;
                    }
                }
            } else if (status == JXL_DEC_FULL_IMAGE) {
                break;
            } else if (status == JXL_DEC_NEED_MORE_INPUT && !out.empty() &&
                       JxlDecoderFlushImage(decoder.get()) == JXL_DEC_SUCCESS) {
                cut_ = true;
                break;
            } else {
                return false;
            }
        }
        decoder.reset();  // its own planes go before the samples are kept
        if (!wide && !inks) {
            bytes_ = std::move(out);
            return true;
        }
        const std::uint64_t max = (std::uint64_t{1} << std::min(header_.bits, 16)) - 1;
        const auto level = [&](const std::uint8_t* v) {
            return wide ? NearestLevel(v[0] | (std::uint64_t{v[1]} << 8), max) : *v;
        };
        bytes_.resize(samples);
        if (!inks) {
            for (std::size_t i = 0; i < samples; ++i) {
                bytes_[i] = level(&out[2 * i]);
            }
            return true;
        }
        // Inks C, M, Y, K, then the opacity as it stands.
        for (std::size_t p = 0; p < pixels; ++p) {
            const std::uint8_t* from =
                &out[p * static_cast<std::size_t>(interleaved) * sampleBytes];
            std::uint8_t* to = &bytes_[p * static_cast<std::size_t>(channels_)];
            for (int c = 0; c < 3; ++c) {
                to[c] = static_cast<std::uint8_t>(255 - level(from + c * sampleBytes));
            }
            to[3] = static_cast<std::uint8_t>(255 - level(&black[p * sampleBytes]));
            if (header_.alpha) {
                to[4] = level(from + 3 * sampleBytes);
            }
        }
        return true;
    }

    std::shared_ptr<const Input> input_;
    JxlHeader header_;
    int page_;
    int threads_;
    int channels_;
    std::once_flag decoded_;
    bool ok_ = false;
    bool cut_ = false;
    std::vector<std::uint8_t> bytes_;
};

// Bytes a decoded pixel takes: libjxl's planes of 32-bit floats (three,
// one for the black ink and one for opacity), its output samples, and the
// bytes kept here where they are wider than a byte or inverted.
double BytesPerPixel(const JxlHeader& h) {
    const int channels = h.colours + (h.alpha ? 1 : 0);
    const double sampleBytes = h.bits > 8 ? 2 : 1;
    const bool kept = h.bits > 8 || h.black >= 0;
    return 4.0 * (3 + (h.black >= 0 ? 1 : 0) + (h.alpha ? 1 : 0)) + channels * sampleBytes +
           (kept ? channels : 0);
}

const char* const kJxlDrivers[] = {nullptr};

class Jxl final : public Format {
  public:
    Jxl() : Format("JXL", "JPEG XL", "jxl", kJxlDrivers) {}

    // A bare codestream, or the container's signature box.
    bool Sniff(const ByteReader& r) const override {
        return r.StartsWith(0, "\xFF\x0A", 2) || r.StartsWith(0, "\0\0\0\x0CJXL \r\n\x87\n", 12);
    }
    void Examine(const Input& input, const ByteReader&, Look& look) const override {
        JxlHeader header;
        if (!ReadHeader(input, &header, &look.profile)) {
            look.claim.malformed = true;
            return;
        }
        if (header.floats) {
            look.claim.unsupported = "floating-point samples, which are not drawn";
        }
        look.orientation =
            header.orientation >= 2 && header.orientation <= 8 ? header.orientation : 0;
        look.claim.heldBytes =
            static_cast<double>(header.width) * header.height * BytesPerPixel(header);
        look.state = header;
    }
    std::optional<QVRSReason> OpenOwn(const Look& look, const ReadContext& context,
                                      Presentation* presented, std::string* detail) const override {
        const int page = context.page;
        const std::shared_ptr<const Input>& input = context.input;
        const JxlHeader* header = look.StateAs<JxlHeader>();
        if (header == nullptr) {
            *detail = "its header cannot be read";
            return QVRS_ReadFailed;
        }
        if (page > header->frames) {
            return NoSuchPage(page, header->frames, "frame", detail);
        }
        const int channels = header->colours + (header->alpha ? 1 : 0);
        Presentation p(header->width, header->height, channels,
                       header->bits > 8 ? QVRS_UInt16 : QVRS_Byte, header->frames);
        p.sampleBits = header->bits;
        p.facts.alphaLeftOut = header->alpha ? 1 : 0;
        p.facts.orientation = look.orientation;
        p.warnsOfDamage = true;  // a cut file's rows (JxlPicture)
        if (header->colours == 1) {
            p.tone = Tone::Grey;  // the samples are made bytes here
        }
        auto picture =
            std::make_shared<JxlPicture>(input, *header, page > 1 ? page : 1, context.threads);
        p.AddOwnBands(header->colours, [&](int c) {
            return std::make_unique<PictureChannel<JxlPicture>>(picture, c);
        });
        if (header->alpha) {
            p.alpha.pixels = std::make_unique<PictureChannel<JxlPicture>>(picture, header->colours);
        }
        *presented = std::move(p);
        return QVRS_NoReason;
    }
};

}  // namespace

const Format& JxlFormat() {
    static const Jxl format;
    return format;
}

}  // namespace qvrs
