// A GIF's later frames, composed on its screen as viewers show them: each
// frame drawn over the ones before it (its transparent index leaving them
// showing), then disposed of as its graphic control says.
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Gif.h"
#include "Reason.h"

namespace qvrs {
namespace {

struct Reading {
    const Input* input;
    std::int64_t at;
};

int ReadFromInput(GifFileType* gif, GifByteType* to, int n) {
    auto* reading = static_cast<Reading*>(gif->UserData);
    const std::int64_t got = reading->input->ReadAt(reading->at, to, static_cast<std::size_t>(n));
    reading->at += got > 0 ? got : 0;
    return static_cast<int>(got > 0 ? got : 0);
}

void CloseGif(GifFileType* gif) {
    int error = 0;
    DGifCloseFile(gif, &error);
}

// giflib's text for `code`, or `otherwise`: giflib has none for some of the
// ways it gives up (a frame of no pixels fails with no code at all).
std::string GifError(int code, const std::string& otherwise) {
    const char* const text = GifErrorString(code);
    return text != nullptr ? text : otherwise;
}

}  // namespace

QVRSReason OpenGifFrame(const std::shared_ptr<const Input>& input, int page,
                        Presentation* presented, std::string* detail) {
    Reading reading{input.get(), 0};
    int error = 0;
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(
        DGifOpen(&reading, ReadFromInput, &error), CloseGif);
    if (!gif) {
        *detail = GifError(error, "the file could not be read");
        return QVRS_ReadFailed;
    }
    // Every frame at once, as GDAL's driver reads them: the look held the
    // file to the budget for that. A damaged tail keeps the frames before.
    const bool whole = DGifSlurp(gif.get()) == GIF_OK;
    const int frames = gif->ImageCount;
    // A damaged file's last frame counted is the one giflib could not
    // finish: its pixels are not all there; unless what failed was the
    // block after it (stray bytes after a frame).
    const bool lastWhole = whole || gif->Error == D_GIF_ERR_WRONG_RECORD;
    if (page > frames || (!lastWhole && page == frames)) {
        if (whole) {
            return NoSuchPage(page, frames, "frame", detail);
        }
        *detail =
            GifError(gif->Error, "its frame " + std::to_string(frames) + " cannot be decoded");
        return QVRS_ReadFailed;
    }
    const int w = gif->SWidth;
    const int h = gif->SHeight;
    if (w < 1 || h < 1) {
        *detail = "its screen is empty";
        return QVRS_ReadFailed;
    }
    // The screen starts as its background colour, clear: it shows where no
    // frame has drawn (as the first frame's presentation does), and a host
    // that draws opacity sees its own background there.
    std::uint8_t clear[4] = {0, 0, 0, 0};
    if (gif->SColorMap != nullptr && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
        clear[0] = c.Red;
        clear[1] = c.Green;
        clear[2] = c.Blue;
    }
    auto screen = std::make_shared<HeldImage>();
    screen->width = w;
    screen->height = h;
    screen->channels = 4;
    screen->decodedRows = h;
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    screen->pixels.resize(pixels * 4);
    for (std::size_t p = 0; p < pixels; ++p) {
        std::memcpy(&screen->pixels[p * 4], clear, 4);
    }
    std::vector<std::uint8_t> before;  // the screen a "restore to previous" frame returns to
    for (int k = 0; k < page; ++k) {
        const SavedImage& frame = gif->SavedImages[k];
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif.get(), k, &control);
        const ColorMapObject* map =
            frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
        const bool last = k + 1 == page;
        if (!last && control.DisposalMode == DISPOSE_PREVIOUS) {
            before = screen->pixels;
        }
        const GifImageDesc& d = frame.ImageDesc;
        const int x0 = std::max(d.Left, 0);
        const int y0 = std::max(d.Top, 0);
        const int x1 = std::min(d.Left + d.Width, w);
        const int y1 = std::min(d.Top + d.Height, h);
        for (int y = y0; y < y1 && frame.RasterBits != nullptr; ++y) {
            for (int x = x0; x < x1; ++x) {
                const int index =
                    frame.RasterBits[static_cast<std::size_t>(y - d.Top) * d.Width + (x - d.Left)];
                if (index == control.TransparentColor) {
                    continue;
                }
                std::uint8_t* const to = &screen->pixels[(static_cast<std::size_t>(y) * w + x) * 4];
                // Without any table the indices are a grey ramp, as for the
                // first frame; one beyond the table is black.
                if (map == nullptr) {
                    to[0] = to[1] = to[2] = static_cast<std::uint8_t>(index);
                } else if (index < map->ColorCount) {
                    to[0] = map->Colors[index].Red;
                    to[1] = map->Colors[index].Green;
                    to[2] = map->Colors[index].Blue;
                } else {
                    to[0] = to[1] = to[2] = 0;
                }
                to[3] = 255;
            }
        }
        if (last) {
            break;
        }
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    std::memcpy(&screen->pixels[(static_cast<std::size_t>(y) * w + x) * 4], clear,
                                4);
                }
            }
        } else if (control.DisposalMode == DISPOSE_PREVIOUS && !before.empty()) {
            screen->pixels.swap(before);
        }
    }
    Presentation p(w, h, 1, QVRS_Byte, frames);
    p.facts.alphaLeftOut = 1;
    p.AddOwnBands(3, [&](int c) { return std::make_unique<HeldBand>(screen, c); });
    p.alpha.pixels = std::make_unique<HeldBand>(screen, 3);
    *presented = std::move(p);
    return QVRS_NoReason;
}

}  // namespace qvrs
