#include "Gif.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Bytes.h"
#include "Format.h"
#include "GdalOpen.h"
#include "Limits.h"

namespace qvrs {
namespace {

// Reads a GIF block by block from the start; reads past the end fail.
class Walk {
  public:
    explicit Walk(const Input& input) : r_(input) {}
    // The next byte, or -1 at the end of the file.
    int Next() {
        std::uint32_t b = 0;
        return r_.U8(at_++, &b) ? static_cast<int>(b) : -1;
    }
    bool Take(std::uint8_t* out, std::size_t n) {
        const bool ok = r_.Bytes(at_, out, n);
        at_ += static_cast<std::int64_t>(n);
        return ok;
    }
    // Back over `n` bytes taken.
    void Back(std::int64_t n) { at_ -= n; }
    // Past a colour table of 2^(n+1) entries, when `flags` says there is one.
    void SkipTable(unsigned flags) {
        if ((flags & 0x80) != 0) {
            at_ += 3 * (std::int64_t{2} << (flags & 7));
        }
    }
    // A run of sub-blocks and its terminator joined into `out`, counted, and
    // their bytes in `*total`; `out` left empty where they pass `most`.
    bool TakeSubBlocks(double* blocks, std::vector<std::uint8_t>* out, std::size_t most,
                       std::uint64_t* total) {
        int size = 0;
        while ((size = Next()) > 0) {
            const std::size_t n = static_cast<std::size_t>(size);
            *total += n;
            if (*total > most) {
                out->clear();
                at_ += size;
            } else {
                const std::size_t had = out->size();
                out->resize(had + n);
                if (!Take(out->data() + had, n)) {
                    return false;
                }
            }
            ++*blocks;
        }
        return size == 0;
    }
    // Past a run of sub-blocks and its terminator; counts them.
    bool SkipSubBlocks(double* blocks = nullptr) {
        int size = 0;
        while ((size = Next()) > 0) {
            at_ += size;
            if (blocks != nullptr) {
                ++*blocks;
            }
        }
        return size == 0;
    }

  private:
    ByteReader r_;
    std::int64_t at_ = 0;
};

// The screen: the background index, and the part of the first frame that
// falls in the window read into place. Windows are read as they are, not
// resampled.
class OnScreen : public BytePixels {
  public:
    OnScreen(std::unique_ptr<BandPixels> frame, const GifScreen& screen)
        : frame_(std::move(frame)), s_(screen) {}

  protected:
    bool ReadBytes(const Window& w, void* buffer, const Spacing& at) override {
        if (w.Resampled() || !w.Within(s_.width, s_.height)) {
            return false;
        }
        for (int y = 0; y < w.bufYSize; ++y) {
            for (int x = 0; x < w.bufXSize; ++x) {
                *at.At(buffer, x, y) = static_cast<std::uint8_t>(s_.background);
            }
        }
        const int x0 = std::max(w.xOff, s_.left);
        const int y0 = std::max(w.yOff, s_.top);
        const int x1 = std::min(w.xOff + w.xSize, s_.left + s_.frameWidth);
        const int y1 = std::min(w.yOff + w.ySize, s_.top + s_.frameHeight);
        if (x0 >= x1 || y0 >= y1) {
            return true;
        }
        return frame_->Read(Window{x0 - s_.left, y0 - s_.top, x1 - x0, y1 - y0, x1 - x0, y1 - y0},
                            GDT_Byte, at.At(buffer, x0 - w.xOff, y0 - w.yOff), at);
    }

  private:
    std::unique_ptr<BandPixels> frame_;
    GifScreen s_;
};

// What giflib and GDAL hold for a frame beyond its pixels, and for an
// extension sub-block (measured: 200,000 one-pixel frames take 619 MiB).
constexpr double kFrameBytes = 4096;
constexpr double kSubBlockBytes = 64;

double HeldBytes(const GifScreen& s) {
    return s.framePixels + s.frames * kFrameBytes + s.extensionBlocks * kSubBlockBytes;
}

}  // namespace

Claim GifClaim(const GifScreen& screen) {
    Claim claim;
    claim.heldBytes = HeldBytes(screen);
    claim.implausible =
        CanvasFarBeyondDrawn(static_cast<double>(screen.width) * screen.height, screen.drawnPixels);
    return claim;
}

bool ReadGifScreen(const Input& input, GifScreen* screen, ColourProfile* profile) {
    Walk walk(input);
    std::uint8_t head[13];
    if (!walk.Take(head, sizeof head) ||
        (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)) {
        return false;
    }
    screen->width = static_cast<int>(Le(head + 6, 2));
    screen->height = static_cast<int>(Le(head + 8, 2));
    screen->background = (head[10] & 0x80) != 0 ? head[11] : 0;
    walk.SkipTable(head[10]);
    // Frames and extensions to the trailer; each block takes at least a byte,
    // so the walk ends with the file. A damaged block ends it too: GDAL reads
    // what it can.
    bool first = true;
    int x0 = screen->width, y0 = screen->height, x1 = 0, y1 = 0;
    const auto drawn = [&] {
        screen->drawnPixels = x1 > x0 && y1 > y0 ? static_cast<double>(x1 - x0) * (y1 - y0) : 0;
        return !first;
    };
    // Once the claim is beyond the budget, the rest of the file cannot
    // change the answer.
    while (HeldBytes(*screen) <= static_cast<double>(kDecoderBudget)) {
        const int kind = walk.Next();
        if (kind == 0x2C) {
            std::uint8_t d[9];
            if (!walk.Take(d, sizeof d)) {
                return drawn();
            }
            const int left = static_cast<int>(Le(d, 2));
            const int top = static_cast<int>(Le(d + 2, 2));
            const int w = static_cast<int>(Le(d + 4, 2));
            const int h = static_cast<int>(Le(d + 6, 2));
            if (first) {
                screen->left = left;
                screen->top = top;
                screen->frameWidth = w;
                screen->frameHeight = h;
                first = false;
            }
            screen->framePixels += static_cast<double>(w) * h;
            ++screen->frames;
            x0 = std::min(x0, left);
            y0 = std::min(y0, top);
            x1 = std::max(x1, std::min(screen->width, left + w));
            y1 = std::max(y1, std::min(screen->height, top + h));
            screen->frameWithoutTable =
                screen->frameWithoutTable || ((head[10] | d[8]) & 0x80) == 0;
            // Past the local table and the LZW minimum code size to the data.
            walk.SkipTable(d[8]);
            if (walk.Next() < 0 || !walk.SkipSubBlocks()) {
                return drawn();
            }
        } else if (kind == 0x21) {
            const double before = screen->extensionBlocks;
            const int label = walk.Next();
            // An ICC profile is an application extension of its own name,
            // its sub-blocks the profile.
            if (label == 0xFF && profile != nullptr) {
                std::uint8_t id[12] = {};
                if (walk.Take(id, 12) && id[0] == 11 &&
                    std::memcmp(id + 1, "ICCRGBG1012", 11) == 0) {
                    ++screen->extensionBlocks;
                    std::vector<std::uint8_t> bytes;
                    std::uint64_t total = 0;
                    if (!walk.TakeSubBlocks(&screen->extensionBlocks, &bytes,
                                            static_cast<std::size_t>(kMostProfileBytes), &total)) {
                        return drawn();
                    }
                    // The first profile counts.
                    if (profile->empty() && profile->Fits(total) && total >= 128) {
                        profile->bytes = std::move(bytes);
                    }
                    continue;
                }
                walk.Back(12);  // another application's: its sub-blocks as any others'
            }
            if (label < 0 || !walk.SkipSubBlocks(&screen->extensionBlocks)) {
                return drawn();
            }
            screen->emptyExtension = screen->emptyExtension || screen->extensionBlocks == before;
        } else {
            screen->strayAfterFrame = kind >= 0 && kind != 0x3B && !first;
            return drawn();  // the trailer, the end of the file or damage
        }
    }
    drawn();
    return true;  // refused for its claim, whether a frame was met or not
}

std::shared_ptr<const Preface> GreyGlobalTable(const Input& input) {
    auto preface = std::make_shared<Preface>();
    std::vector<std::uint8_t>& bytes = preface->bytes;
    bytes.assign(input.head().begin(), input.head().begin() + 13);
    bytes[10] = static_cast<std::uint8_t>(bytes[10] | 0x87);  // a table of 256 entries
    for (int level = 0; level < 256; ++level) {
        bytes.insert(bytes.end(), 3, static_cast<std::uint8_t>(level));
    }
    preface->replaced = 13;
    return preface;
}

void PlaceOnScreen(const GifScreen& screen, Presentation& presented) {
    if (presented.bands.size() != 1 || screen.frameWidth != presented.width ||
        screen.frameHeight != presented.height ||
        (screen.width == presented.width && screen.height == presented.height && screen.left == 0 &&
         screen.top == 0) ||
        screen.width < 1 || screen.height < 1) {
        return;  // drawn as GDAL gives it
    }
    presented.width = screen.width;
    presented.height = screen.height;
    Band& band = presented.bands.front();
    band.pixels = std::make_unique<OnScreen>(std::make_unique<GdalSamples>(band.gdalBand), screen);
}

namespace {

// BIGGIF is GDAL's second GIF reader, not a format of its own.
const char* const kGifDrivers[] = {"GIF", "BIGGIF", nullptr};

class Gif final : public Format {
  public:
    Gif() : Format("GIF", "GIF", "gif", kGifDrivers) {}

    bool Sniff(const ByteReader& r) const override {
        return r.StartsWith(0, "GIF87a", 6) || r.StartsWith(0, "GIF89a", 6);
    }
    void Examine(const Input& input, const ByteReader&, Look& look) const override {
        GifScreen screen;
        if (ReadGifScreen(input, &screen, &look.profile)) {
            look.claim = GifClaim(screen);
            look.state = screen;
        }
    }
    std::optional<QVRSReason> OpenOwn(const Look& look, const ReadContext& context,
                                      Presentation* presented, std::string* detail) const override {
        const int page = context.page;
        const std::shared_ptr<const Input>& input = context.input;
        if (look.StateAs<GifScreen>() == nullptr || page <= 1) {
            return std::nullopt;
        }
#if defined(QVRS_HAVE_GIFLIB)
        return OpenGifFrame(input, page, presented, detail);
#else
        (void)input;
        (void)presented;
        *detail = "a GIF's frames after its first";
        return QVRS_Unsupported;
#endif
    }
    GDALDatasetH OpenWithGdal(const Look& look, int page, Publication& input,
                              GdalOpening& opening) const override {
        const GifScreen* screen = look.StateAs<GifScreen>();
        if (screen == nullptr) {
            return Format::OpenWithGdal(look, page, input, opening);
        }
        if (screen->frameWithoutTable) {
            input = Publication(input.input(), GreyGlobalTable(*input.input()));
            opening.name = input.name();
        }
        // A GIF with an empty extension, or stray bytes after a frame, goes
        // to the driver that reads it right (its first image only; the
        // look counted the frames).
        return screen->emptyExtension || screen->strayAfterFrame
                   ? OpenWith(opening.name.c_str(), "BIGGIF")
                   : Format::OpenWithGdal(look, page, input, opening);
    }
    int Images(const Look& look, GDALDatasetH opened) const override {
        const GifScreen* screen = look.StateAs<GifScreen>();
        return std::max(GDALGetRasterCount(opened),
                        screen != nullptr ? static_cast<int>(screen->frames) : 0);
    }
    // GDAL gives each image of an animated GIF as a band: the first is
    // drawn, on its screen.
    bool ImagesAsBands() const override {
        return true;
    }
    void Finish(const Look& look, const ReadContext&, Presentation& presented) const override {
        if (const GifScreen* screen = look.StateAs<GifScreen>()) {
            PlaceOnScreen(*screen, presented);
        }
    }
};

}  // namespace

const Format& GifFormat() {
    static const Gif format;
    return format;
}

}  // namespace qvrs
