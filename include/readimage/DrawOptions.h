// What a host may ask of one drawing beyond the box and the origin: a
// region of the picture, progress with a way to cancel, the orientation
// applied, how pixels are sampled, limits of the host's own, the page,
// transparency. Every field's default gives
// the drawing DispImg makes without options.
#ifndef READIMAGE_DRAWOPTIONS_H
#define READIMAGE_DRAWOPTIONS_H

#include <cstdint>

namespace readimage {

// Called every few output rows with the fraction of the drawing done, from
// above 0 to 1 (the last call, once every row is drawn), and by area every
// 1024 source rows read for one output row; answering 0 stops the drawing,
// which then answers 0 with Reason::Cancelled.
using ProgressFn = int (*)(double fraction, void* user);

enum class Sampling : std::int32_t {
    // Each output pixel the source pixel nearest its position.
    Nearest = 0,
    // Each output pixel the mean of the source pixels it covers, each
    // weighted by the part of it covered: in light (red, green, blue) for
    // palette and RGB images, in inks for CMYK, rounded to the nearest
    // byte, the other form then derived from it as for a stored pixel.
    // Exact block means at whole factors; still a few rows in memory.
    Area = 1,
    // As Area, from the picture its decoder shrinks by 2, 4 or 8 as it
    // decodes, the most that leaves at least the output's size on both
    // sides, where it can (a JPEG's grey, RGB or CMYK picture, the whole of
    // it drawn): about twice as fast for thumbnails of large photos, and
    // about a level from Area on average (README, "Sampling"). Other
    // drawings as Area.
    Fast = 2,
};

enum class Transparency : std::int32_t {
    // Opacity not drawn: each pixel as its colours say (a GIF's clear index
    // in its table's colour), as DispImg without options draws.
    Ignored = 0,
    // Each pixel composed over `background` by its opacity:
    // (v * a + b * (255 - a) + 127) / 255 for each channel, inks over the
    // background's inks for CMYK.
    Composed = 1,
    // A clear pixel (opacity 0) is not drawn, no call made for it, so that
    // the device's own background shows; the others as their colours say.
    // With area sampling clear pixels are left out of the means, and a
    // pixel covering only clear ones is not drawn.
    Skipped = 2,
};

struct DrawOptions {
    // sizeof(DrawOptions) as the host was built: a host built against an
    // older header passes a smaller size, and the fields it does not have
    // keep their defaults. Set by the constructor; leave it.
    std::uint32_t size = sizeof(DrawOptions);

    // A rectangle of the picture, in its pixels from its top-left corner,
    // drawn in place of the whole (fitted into the box, or natively); the
    // whole picture when regionWidth or regionHeight is 0. Rows outside it
    // are not read. One that does not lie within the picture is refused
    // (Reason::ArgumentRefused).
    std::int32_t regionX = 0;
    std::int32_t regionY = 0;
    std::int32_t regionWidth = 0;
    std::int32_t regionHeight = 0;

    ProgressFn progress = nullptr;
    void* progressUser = nullptr;

    // 1: draw the picture as the file says it is shown (TIFF's tag 274,
    // Exif in JPEG and WebP, PNG's eXIf): turned or mirrored, its width and
    // height swapped for the four that turn, the region taken of it as
    // shown. A turn holds the stored rows under the region that it shows
    // (by nearest sample those some output pixel takes, by area all of
    // them); it is allowed where the whole picture would fit in 256 MiB
    // (3 bytes a pixel for RGB: a 48-megapixel photo fits), a larger one
    // drawn as stored and GetLastReasonDetail() saying so. GetColCount() and GetRowCount()
    // stay the stored size. 0: as stored.
    std::int32_t applyOrientation = 0;

    Sampling sampling = Sampling::Nearest;

    // Limits of the host's own, below the library's. maxPixels: the largest
    // picture (width x height) accepted; one larger is refused at open
    // (Reason::TooManyPixels). decodingBudget: the most bytes a decoder, or
    // a turn's held picture, may hold at once (the library's 256 MiB when 0
    // or more): a file whose decoding needs more is refused at open
    // (Reason::DecodeTooLarge or BlockTooLarge), a turn beyond it drawn as
    // stored. Both 0: the library's alone. They apply where the file is
    // opened: DispImg's options, or OpenFile's for DrawOpened (whose turn
    // follows its own options' budget).
    std::int64_t maxPixels = 0;
    std::int64_t decodingBudget = 0;

    // The image of the file drawn, 1 for the first (0 too): a TIFF's page,
    // an animated GIF's, WebP's or JPEG XL's frame as viewers show it
    // (composed on its screen from the frames before it, with their
    // opacity), a HEIF's top-level image. GetFileFacts()
    // counts them; one past the last is refused at open
    // (Reason::NoSuchPage). It applies where the file is opened, as the
    // limits do.
    std::int32_t page = 0;

    // The opacity of each pixel: an alpha band or channel (PNG, TIFF, WebP,
    // JPEG 2000 where GDAL reads it) times, for a palette, its table
    // entry's (a GIF's clear index, a PNG's tRNS). Files whose reader keeps
    // none (PNM, XPM) are opaque. `background` is 0xRRGGBB.
    Transparency transparency = Transparency::Ignored;
    std::uint32_t background = 0xFFFFFF;

    // 1: colours as the file's embedded ICC profile means them (see
    // CImageFile::GetProfileInfo), converted to sRGB through Little CMS 2
    // with the intent the profile names, without black point compensation:
    // the light is the converted colour; for palette, grey and RGB images
    // the inks are derived from it as for a stored colour, for CMYK images
    // the inks stay as stored. A profile that cannot be applied (unreadable,
    // for other colours than the image's) is ignored, the stored colours
    // drawn and GetLastReasonDetail() saying why; a profile equivalent to
    // sRGB changes nothing. 0: the stored colours, as DispImg without
    // options draws.
    std::int32_t applyProfile = 0;
};

}  // namespace readimage

#endif
