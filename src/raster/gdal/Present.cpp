#include "Present.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BandRead.h"
#include "Bmp.h"
#include "DataTypes.h"
#include "GdalOpen.h"
#include "GdalScope.h"
#include "Gif.h"
#include "Jpeg.h"
#include "Jpeg2000.h"
#include "Png.h"
#include "Pnm.h"
#include "Reason.h"
#include "Tiff.h"
#include "TiffRows.h"
#include "Webp.h"
#include "Xpm.h"
#if defined(QVRS_HAVE_ISAL)
#include "PngRows.h"
#endif
#if defined(QVRS_HAVE_OPENJP2)
#include "Jpeg2000Rows.h"
#endif
#if defined(QVRS_HAVE_LIBJPEG)
#include "JpegRows.h"
#endif

namespace qvrs {
namespace {

// File-based raster formats only: no VRT, WMS, HTTP, database or PDF
// drivers, which reach other files, the network or run interpreters.
const char* const kAllowedDrivers[] = {"GTiff", "PNG", "JPEG", "GIF",         "BIGGIF", "BMP",
                                       "PNM",   "XPM", "WEBP", "JP2OpenJPEG", nullptr};

GDALColorInterp Interp(GDALRasterBandH band) {
    return GDALGetRasterColorInterpretation(band);
}

// Transparency is not presented: a trailing alpha band is left out of
// grey, palette, RGB and CMYK files alike, and answered (null for none).
GDALRasterBandH DropAlpha(std::vector<GDALRasterBandH>& bands) {
    const std::size_t n = bands.size();
    if ((n == 2 || n == 4 || n == 5) && Interp(bands.back()) == GCI_AlphaBand) {
        GDALRasterBandH alpha = bands.back();
        bands.pop_back();
        return alpha;
    }
    return nullptr;
}

// The one band GDAL names `interp`, or -1 for none or several.
int OnlyBandNamed(const std::vector<GDALRasterBandH>& bands, GDALColorInterp interp) {
    int found = -1;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (Interp(bands[i]) == interp) {
            if (found >= 0) {
                return -1;
            }
            found = static_cast<int>(i);
        }
    }
    return found;
}

// A file whose bands GDAL names red, green and blue, once each, is RGB in
// that order wherever they lie (a JP2's channel definition may put them
// in any order, or alpha first), whatever extra samples (alpha or
// unspecified) it has; one whose one band of two is grey, the other alpha
// or unspecified, is grey (as viewers show both): they are never inks. So
// is a JP2 whose colour box says sRGB or sYCC, of more than three
// components GDAL names none of (without a channel definition it names
// none). Counts in `facts` what is left out.
void KeepDeclaredColours(std::vector<GDALRasterBandH>& bands, int jp2ColourSpace,
                         QVRSFileFacts& facts) {
    const auto unnamed = [](GDALRasterBandH b) { return Interp(b) == GCI_Undefined; };
    std::vector<GDALRasterBandH> kept;
    const int red = OnlyBandNamed(bands, GCI_RedBand);
    const int green = OnlyBandNamed(bands, GCI_GreenBand);
    const int blue = OnlyBandNamed(bands, GCI_BlueBand);
    const int grey = OnlyBandNamed(bands, GCI_GrayIndex);
    if (red >= 0 && green >= 0 && blue >= 0) {
        kept = {bands[red], bands[green], bands[blue]};
    } else if (IsRgbColourSpace(jp2ColourSpace) && bands.size() > 3 &&
               std::all_of(bands.begin(), bands.end(), unnamed)) {
        kept.assign(bands.begin(), bands.begin() + 3);
    } else if (bands.size() == 2 && grey >= 0) {
        const GDALRasterBandH other = bands[1 - grey];
        if (unnamed(other) || Interp(other) == GCI_AlphaBand) {
            kept = {bands[grey]};
        }
    }
    if (kept.empty() || kept == bands) {
        return;
    }
    for (GDALRasterBandH band : bands) {
        if (std::find(kept.begin(), kept.end(), band) == kept.end()) {
            ++(Interp(band) == GCI_AlphaBand ? facts.alphaLeftOut : facts.extrasLeftOut);
        }
    }
    bands = std::move(kept);
}

// The images a file GDAL opened holds: a TIFF's pages (its subdatasets),
// a GIF's frames (as the look counted them, or GDAL's band an image).
int PagesOf(const Look& look, GDALDatasetH opened, bool gif) {
    const int count = GDALGetRasterCount(opened);
    const int pages = gif ? std::max(count, look.gif ? static_cast<int>(look.gif->frames) : 0) : 1;
    // A name and a description each.
    return std::max(pages, CSLCount(GDALGetMetadata(opened, "SUBDATASETS")) / 2);
}

// What the file holds that is not drawn, as far as GDAL tells it; the
// orientation tag it does not.
void NoteFacts(const Look& look, GDALDatasetH opened, const char* driver, bool gif, int pages,
               QVRSFileFacts& facts) {
    // BIGGIF is GDAL's second GIF reader, not a format of its own.
    std::snprintf(facts.format, sizeof facts.format, "%s",
                  EQUAL(driver, "BIGGIF") ? "GIF" : driver);
    const int count = GDALGetRasterCount(opened);
    facts.bands = gif ? (count > 0 ? 1 : 0) : count;
    facts.type = count > 0 ? FromGdalType(GDALGetRasterDataType(GDALGetRasterBand(opened, 1)))
                           : QVRS_Unknown;
    facts.pages = pages;
    facts.orientation = look.orientation;
}

// Why no allowed driver opened a local file: another driver knows it (a
// format not allowed), an allowed one knows it but could not open it, or
// none does.
QVRSReason WhyNotOpened(const char* path, std::string* detail) {
    // What GDAL said when it failed to open, before identifying says more.
    const std::string said = GdalSaid(nullptr);
    GDALDriverH driver = GDALIdentifyDriverEx(path, GDAL_OF_RASTER, nullptr, nullptr);
    if (driver == nullptr) {
        return QVRS_NotAnImage;
    }
    const char* name = GDALGetDriverShortName(driver);
    for (const char* const* allowed = kAllowedDrivers; *allowed != nullptr; ++allowed) {
        if (EQUAL(name, *allowed)) {
            *detail = said;
            // A compression, or a JPEG sample precision, this build's
            // decoders lack is not damage.
            const bool lacking = said.find("missing codec") != std::string::npos ||
                                 said.find("Unsupported JPEG data precision") != std::string::npos;
            return lacking ? QVRS_Unsupported : QVRS_ReadFailed;
        }
    }
    *detail = std::string("it is ") + GDALGetDriverLongName(driver);
    return QVRS_FormatNotAllowed;
}

// Grey by the file's own description, with its bit depth. A min-is-white
// TIFF is inverted grey whatever table GDAL makes up for it (one of 65536
// entries for 16 bits); a JPEG 2000 component with no colour box
// (a bare codestream, or none that GDAL maps) is grey, as every viewer
// shows it.
void FindTone(GDALDatasetH opened, Dataset& dataset) {
    if (dataset.bands.size() != 1) {
        return;
    }
    GDALRasterBandH band = dataset.bands.front().gdalBand;
    if (MetadataIs(opened, "MINISWHITE", "IMAGE_STRUCTURE", "YES")) {
        dataset.tone = Tone::InvertedGrey;
    } else if (GDALGetRasterColorTable(band) != nullptr) {
        return;
    } else if (Interp(band) == GCI_GrayIndex ||
               (DriverIs(opened, "JP2OpenJPEG") && Interp(band) == GCI_Undefined)) {
        dataset.tone = Tone::Grey;
    } else {
        return;
    }
    const char* bits = GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE");
    const int n = bits != nullptr ? std::atoi(bits) : 8;
    dataset.toneBits = n >= 1 && n < 8 ? n : 8;
}

int DeclaredBits(GDALRasterBandH band) {
    const char* bits = GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE");
    const int n = bits != nullptr ? std::atoi(bits) : 0;
    const GDALDataType type = GDALGetRasterDataType(band);
    // GDAL's JPEG driver gives a 12-bit JPEG as 16-bit samples and no NBITS.
    if (n <= 0 && type == GDT_UInt16 && DriverIs(GDALGetBandDataset(band), "JPEG")) {
        return 12;
    }
    return n > 0 ? n : GDALGetDataTypeSizeBits(type);
}

// Samples of 9 to 16 bits, and RGB or CMYK samples of fewer than 8, are
// presented as bytes scaled to their declared depth: v becomes round(v *
// 255 / (2^bits - 1)). Palette indices are never scaled, and greyscale below
// 8 bits has its grey table instead. Samples GDAL delivers byte-swapped
// (an interlaced 16-bit PNG) are swapped back first.
void ScaleToBytes(Dataset& dataset, bool swapped) {
    if (dataset.bands.empty() || dataset.bands.front().gdalBand == nullptr) {
        return;
    }
    GDALRasterBandH first = dataset.bands.front().gdalBand;
    const int bits = DeclaredBits(first);
    dataset.sampleBits = bits;
    const bool wide = dataset.type == QVRS_UInt16 && bits >= 1 && bits <= 16 &&
                      (GDALGetRasterColorTable(first) == nullptr || dataset.tone != Tone::None);
    const bool narrowColour = dataset.type == QVRS_Byte && bits < 8 && dataset.bands.size() >= 3;
    if (!wide && !narrowColour) {
        return;
    }
    for (Band& band : dataset.bands) {
        if (!band.pixels) {
            band.pixels = ScaledToBytes(band.gdalBand, (1 << bits) - 1, swapped);
        }
    }
    dataset.type = QVRS_Byte;
}

bool HasUnconvertiblePalette(const std::vector<GDALRasterBandH>& bands) {
    if (bands.empty()) {
        return false;
    }
    GDALColorTableH table = GDALGetRasterColorTable(bands.front());
    return table != nullptr && GDALGetPaletteInterpretation(table) == GPI_HLS;
}

QVRSDataType BandType(GDALRasterBandH band) {
    const GDALDataType type = GDALGetRasterDataType(band);
    if (type == GDT_Byte && MetadataIs(band, "PIXELTYPE", "IMAGE_STRUCTURE", "SIGNEDBYTE")) {
        return QVRS_Int8;
    }
    return FromGdalType(type);
}

// GDAL decides once per dataset, when its side-file support first starts,
// whether side files are used; most drivers start it in their open, GTiff
// on the first metadata or georeferencing query. Asking for both here, with
// side files switched off, settles it as off for the dataset's whole life.
void SettlePam(GDALDatasetH dataset) {
    GDALGetMetadata(dataset, nullptr);
    double transform[6];
    (void)GDALGetGeoTransform(dataset, transform);
    for (int n = 1; n <= GDALGetRasterCount(dataset); ++n) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, n);
        GDALGetMetadata(band, nullptr);
        (void)GDALGetRasterColorTable(band);
    }
}

}  // namespace

const char* Formats() {
    // BIGGIF is GDAL's second GIF reader, not a format of its own.
    static const std::string names = [] {
        std::string all;
        for (const char* const* d = kAllowedDrivers; *d != nullptr; ++d) {
            if (!EQUAL(*d, "BIGGIF")) {
                all += (all.empty() ? "" : " ") + std::string(*d);
            }
        }
        return all;
    }();
    return names.c_str();
}

QVRSReason OpenPresented(const Look& look, int page, Dataset& dataset, std::string* detail) {
    // The readers of this library's own read files of one image.
    const auto onePage = [&](QVRSReason opened) {
        return opened == QVRS_NoReason && page > 1 ? NoSuchPage(page, 1, "page", detail) : opened;
    };
    if (look.bmp) {
        return onePage(OpenBmp(*look.bmp, dataset));
    }
    if (look.pnm) {
        return onePage(OpenPnm(*look.pnm, dataset, detail));
    }
    if (look.xpm) {
        return onePage(OpenXpm(*look.xpm, dataset, detail));
    }
    if (look.animatedWebp) {
        return OpenAnimatedWebp(dataset, page, detail);
    }
    if (look.upsampledJpeg2000) {
#if defined(QVRS_HAVE_OPENJP2)
        return onePage(OpenUpsampledJpeg2000(dataset, detail));
#else
        *detail = "JPEG 2000 components subsampled otherwise than 4:2:0";
        return QVRS_Unsupported;
#endif
    }
    if (look.gif && page > 1) {
#if defined(QVRS_HAVE_GIFLIB)
        return OpenGifFrame(dataset, page, detail);
#else
        *detail = "a GIF's frames after its first";
        return QVRS_Unsupported;
#endif
    }
    if (look.gif && look.gif->frameWithoutTable) {
        dataset.input = Publication(dataset.input.input(), GreyGlobalTable(*dataset.input.input()));
    }
    std::string name = dataset.input.name();
    // A GIF with an empty extension goes to the driver that reads it right
    // (its first image only; the look counted the frames). A separated
    // TIFF's first page is opened for its inks at once, not opened as
    // converted RGB and then again.
    const char* const bigGif[] = {"BIGGIF", nullptr};
    const bool inksAtOnce = look.tiffForInks && page == 1;
    if (inksAtOnce) {
        name = "GTIFF_RAW:" + name;
    }
    GDALDatasetH opened =
        inksAtOnce ? OpenTiff(name.c_str())
                   : GDALOpenEx(name.c_str(), kOpenFlags,
                                look.gif && look.gif->emptyExtension ? bigGif : kAllowedDrivers,
                                nullptr, nullptr);
    if (opened == nullptr) {
        return WhyNotOpened(name.c_str(), detail);
    }
    const bool gif = DriverIs(opened, "GIF") || DriverIs(opened, "BIGGIF");
    const int pages = PagesOf(look, opened, gif);
    int orientation = look.orientation;
    if (page > pages) {
        GDALClose(opened);
        return NoSuchPage(page, pages, "page", detail);
    }
    // A TIFF's later page is its directory opened alone.
    if (page > 1 && DriverIs(opened, "GTiff")) {
        GDALClose(opened);
        name = "GTIFF_DIR:" + std::to_string(page) + ":" + name;
        opened = OpenTiff(name.c_str());
        orientation = TiffPageOrientation(*dataset.input.input(), page);
    } else if (page > 1) {
        GDALClose(opened);
        *detail = "a later image of this kind of file";
        return QVRS_Unsupported;
    }
    if (opened == nullptr) {
        *detail = GdalSaid(nullptr);
        return QVRS_ReadFailed;
    }
    // GDAL delivers CMYK files as converted RGB(A): they are reopened so
    // that the inks themselves are read.
    const bool jpeg = DriverIs(opened, "JPEG");
    JpegInks inks = JpegInks::None;
    if (DriverIs(opened, "GTiff")) {
        opened = ReopenTiffForInks(opened, &name);
    } else if (jpeg) {
        opened = ReopenJpegForInks(name.c_str(), opened, &inks);
    }
    if (opened == nullptr) {
        *detail = GdalSaid(nullptr);
        return QVRS_ReadFailed;
    }
    SettlePam(opened);
    const char* driver = GDALGetDriverShortName(GDALGetDatasetDriver(opened));

    std::vector<GDALRasterBandH> bands;
    for (int n = 1; n <= GDALGetRasterCount(opened); ++n) {
        bands.push_back(GDALGetRasterBand(opened, n));
    }
    // GDAL gives each image of an animated GIF as a band: draw the first,
    // on its screen.
    if (gif) {
        bands.resize(bands.empty() ? 0 : 1);
    }
    NoteFacts(look, opened, driver, gif, pages, dataset.facts);
    dataset.facts.orientation = orientation;
    GDALRasterBandH alpha = DropAlpha(bands);
    dataset.facts.alphaLeftOut = alpha != nullptr ? 1 : 0;
    KeepDeclaredColours(bands, look.colourSpace, dataset.facts);
    if (HasUnconvertiblePalette(bands)) {
        *detail = "its colour table is in HLS";
        GDALClose(opened);
        return QVRS_UnconvertibleTable;
    }
    dataset.gdal = opened;
    dataset.sequential = jpeg || EQUAL(driver, "PNG");
    dataset.decodesOnCaller = EQUAL(driver, "JP2OpenJPEG");
    dataset.warningsAreDamage = jpeg;
    dataset.width = GDALGetRasterXSize(opened);
    dataset.height = GDALGetRasterYSize(opened);
    dataset.bands.reserve(bands.size());
    for (GDALRasterBandH gdalBand : bands) {
        Band band;
        band.owner = &dataset;
        band.gdalBand = gdalBand;
        dataset.bands.push_back(std::move(band));
    }
    if (!dataset.sequential && !dataset.bands.empty() && dataset.bands.front().gdalBand) {
        int blockX = 0;
        GDALGetBlockSize(dataset.bands.front().gdalBand, &blockX, &dataset.blockHeight);
    }
    PresentJpegInks(inks, dataset);
    FindTone(opened, dataset);

    dataset.type = QVRS_Unknown;
    for (std::size_t i = 0; i < dataset.bands.size(); ++i) {
        const QVRSDataType type = BandType(dataset.bands[i].gdalBand);
        if (i == 0) {
            dataset.type = type;
        } else if (type != dataset.type) {
            dataset.type = QVRS_Unknown;
            break;
        }
    }
    if (look.signedSamples && dataset.type == QVRS_Byte) {
        dataset.type = QVRS_Int8;  // refused as such, not drawn as unsigned
    }
    ScaleToBytes(dataset, look.png && SwappedByGdal(*look.png));
    if (alpha != nullptr) {
        dataset.alpha.owner = &dataset;
        dataset.alpha.gdalBand = alpha;
        // Opacity of another depth is scaled to bytes as the colours are.
        const int bits = DeclaredBits(alpha);
        if (GDALGetRasterDataType(alpha) == GDT_UInt16 && bits >= 1 && bits <= 16) {
            dataset.alpha.pixels =
                ScaledToBytes(alpha, (1 << bits) - 1, look.png && SwappedByGdal(*look.png));
        } else if (GDALGetRasterDataType(alpha) != GDT_Byte) {
            dataset.alpha = Band();
        }
    }
    if (gif && look.gif) {
        PlaceOnScreen(*look.gif, dataset);
    }
    dataset.heldRows = PlainStrips::For(dataset, page);
    if (!dataset.heldRows) {
        dataset.heldRows = BlockRows::For(dataset, name);
    }
#if defined(QVRS_HAVE_ISAL)
    if (!dataset.heldRows && look.png) {
        dataset.heldRows = PngRows::For(*look.png, dataset);
    }
#endif
#if defined(QVRS_HAVE_LIBJPEG)
    if (!dataset.heldRows && look.format == Format::Jpeg) {
        dataset.heldRows = JpegRows::For(dataset);
    }
#endif
    return QVRS_NoReason;
}

}  // namespace qvrs
