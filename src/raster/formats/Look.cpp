/*
 * Matches an input's first bytes against fixed signatures, then runs the one switch branch for
 * that format, which fills a Look with the header's claim and, for several formats, the parsed
 * header itself. Fields a branch doesn't set keep their defaults, so a PNG, BMP, GIF or XPM header
 * that fails to parse leaves an empty claim and no parsed header. PNM is the exception: there a
 * failed parse marks the claim malformed.
 */
#include "Look.h"

#include "Bytes.h"
#include "Jpeg.h"
#include "Jpeg2000.h"
#include "Png.h"
#include "Pnm.h"
#include "Tiff.h"
#include "Webp.h"
#include "Xpm.h"

namespace qvrs {
namespace {

Format Identify(const ByteReader& r) {
    if (r.StartsWith(0, "\x89PNG\r\n\x1A\n", 8)) {
        return Format::Png;
    }
    if (r.StartsWith(0, "BM", 2)) {
        return Format::Bmp;
    }
    if (r.StartsWith(0, "GIF87a", 6) || r.StartsWith(0, "GIF89a", 6)) {
        return Format::Gif;
    }
    // RIFF heads other containers too, such as WAV, so the form type at offset 8 must match as
    // well; any other RIFF file ends as Unknown.
    if (r.StartsWith(0, "RIFF", 4) && r.StartsWith(8, "WEBP", 4)) {
        return Format::Webp;
    }
    // As loosely as GDAL knows a JP2; or a bare codestream.
    if (r.StartsWith(4, "jP  ", 4) || r.StartsWith(0, "\xFF\x4F\xFF\x51", 4)) {
        return Format::Jpeg2000;
    }
    if (r.StartsWith(0, "\xFF\xD8", 2)) {
        return Format::Jpeg;
    }
    // Both byte orders, with 42 ('*') for classic TIFF and 43 ('+') for BigTIFF. The length is
    // passed because the signatures contain a NUL.
    if (r.StartsWith(0, "II*\0", 4) || r.StartsWith(0, "MM\0*", 4) || r.StartsWith(0, "II+\0", 4) ||
        r.StartsWith(0, "MM\0+", 4)) {
        return Format::Tiff;
    }
    std::uint32_t digit = 0;
    // U8 must succeed before digit is compared, so a file of the single byte "P" is not taken for
    // a PNM.
    if (r.StartsWith(0, "P", 1) && r.U8(1, &digit) && digit >= '1' && digit <= '7') {
        return Format::Pnm;
    }
    if (r.StartsWith(0, "/* XPM */", 9)) {
        return Format::Xpm;
    }
    return Format::Unknown;
}

}  // namespace

Look LookAt(const Input& input) {
    const ByteReader r(input);
    Look look;
    look.format = Identify(r);
    switch (look.format) {
        case Format::Png: {
            PngHeader header;
            if (ReadPngHeader(r, &header)) {
                look.claim = PngClaim(header, input.size());
                // Set after PngClaim, whose result replaces the whole claim and would overwrite
                // the flag.
                look.claim.malformed = !ChunksBeforeDataFit(r);
                look.png = header;
            }
            break;
        }
        case Format::Bmp: {
            BmpLayout layout;
            if (ReadBmpLayout(input, &layout)) {
                // Computed before the move below, which may leave layout without its contents.
                look.claim = BmpClaim(layout, input);
                look.bmp = std::move(layout);
            }
            break;
        }
        case Format::Gif: {
            GifScreen screen;
            if (ReadGifScreen(input, &screen)) {
                look.claim = GifClaim(screen);
                look.gif = screen;
            }
            break;
        }
        case Format::Webp:
            look.claim = WebpClaim(r, &look.animatedWebp);
            break;
        case Format::Jpeg2000:
            look.claim = Jpeg2000Claim(r);
            look.signedSamples = Jpeg2000IsSigned(r);
            look.colourSpace = Jpeg2000ColourSpace(r);
            if (const Jpeg2000Sampling sampling = Jpeg2000SamplingOf(r); sampling.upsampled) {
                look.upsampledJpeg2000 = true;
                // Added to the claim made above, not put in its place: the upsampled image is held
                // whole besides what that claim already counts.
                look.claim.heldBytes += sampling.wholeImageBytes;
            }
            break;
        case Format::Jpeg:
            look.claim = JpegClaim(r);
            look.orientation = ExifOrientation(input.head());
            break;
        case Format::Tiff: {
            // The first page's directory, classic or BigTIFF.
            const int photometric = TiffPageShort(input, 1, 262);
            look.orientation = TiffPageOrientation(input, 1);
            look.claim.unsupported = TiffUnsupportedColour(photometric);
            look.tiffForInks = TiffOpensForInks(photometric, TiffPageShort(input, 1, 259));
            break;
        }
        case Format::Pnm: {
            // Every PNM is read here: a header that cannot be read is not
            // handed to GDAL's laxer reader.
            PnmHeader header;
            if (ReadPnmHeader(r, &header)) {
                look.claim = PnmClaim(header, input.size());
                look.pnm = header;
            } else {
                look.claim.malformed = true;
            }
            break;
        }
        case Format::Xpm: {
            XpmHeader header;
            if (ReadXpmHeader(input, &header)) {
                look.claim = XpmClaim(header, input.size());
                look.xpm = header;
            }
            break;
        }
        case Format::Unknown:
            break;
    }
    return look;
}

}  // namespace qvrs
