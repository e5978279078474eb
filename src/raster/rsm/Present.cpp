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
#include "DataTypes.h"
#include "GdalOpen.h"
#include "GdalScope.h"
#include "Reason.h"
#include "Registry.h"

namespace qvrs {
namespace {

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
// is a file of more than three components GDAL names none of whose format
// says the first three are RGB (a JP2 whose colour box says sRGB or sYCC:
// without a channel definition GDAL names none). Counts in `facts` what is
// left out.
void KeepDeclaredColours(std::vector<GDALRasterBandH>& bands, bool firstThreeAreRgb,
                         QVRSFileFacts& facts) {
    const auto unnamed = [](GDALRasterBandH b) { return Interp(b) == GCI_Undefined; };
    std::vector<GDALRasterBandH> kept;
    const int red = OnlyBandNamed(bands, GCI_RedBand);
    const int green = OnlyBandNamed(bands, GCI_GreenBand);
    const int blue = OnlyBandNamed(bands, GCI_BlueBand);
    const int grey = OnlyBandNamed(bands, GCI_GrayIndex);
    if (red >= 0 && green >= 0 && blue >= 0) {
        kept = {bands[red], bands[green], bands[blue]};
    } else if (firstThreeAreRgb && bands.size() > 3 &&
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

// The images a file GDAL opened holds: its format's count, or else its
// pages as GDAL lists them (subdatasets, a name and a description each).
int PagesOf(const Format& format, const Look& look, GDALDatasetH opened) {
    const int own = format.Images(look, opened);
    return own > 0 ? own : std::max(1, CSLCount(GDALGetMetadata(opened, "SUBDATASETS")) / 2);
}

// What the file holds that is not drawn, as far as GDAL tells it.
void NoteFacts(const Format& format, GDALDatasetH opened, int pages, int orientation,
               QVRSFileFacts& facts) {
    std::snprintf(facts.format, sizeof facts.format, "%s", format.id());
    const int count = GDALGetRasterCount(opened);
    facts.bands = format.ImagesAsBands() ? (count > 0 ? 1 : 0) : count;
    facts.type = count > 0 ? FromGdalType(GDALGetRasterDataType(GDALGetRasterBand(opened, 1)))
                           : QVRS_Unknown;
    facts.pages = pages;
    facts.orientation = orientation;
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
    if (const Format* format = Registry::OfDriver(name)) {
        *detail = said;
        // What this build's decoders lack is not damage.
        return format->Lacks(said) ? QVRS_Unsupported : QVRS_ReadFailed;
    }
    *detail = std::string("it is ") + GDALGetDriverLongName(driver);
    return QVRS_FormatNotAllowed;
}

// Grey by the file's own description, with its bit depth. A min-is-white
// TIFF is inverted grey whatever table GDAL makes up for it (one of 65536
// entries for 16 bits); so is a band GDAL names nothing where the format
// says so.
void FindTone(const Format& format, GDALDatasetH opened, Presentation& dataset) {
    if (dataset.bands.size() != 1) {
        return;
    }
    GDALRasterBandH band = dataset.bands.front().gdalBand;
    if (MetadataIs(opened, "MINISWHITE", "IMAGE_STRUCTURE", "YES")) {
        dataset.tone = Tone::InvertedGrey;
    } else if (GDALGetRasterColorTable(band) != nullptr) {
        return;
    } else if (Interp(band) == GCI_GrayIndex ||
               (format.UnnamedBandIsGrey() && Interp(band) == GCI_Undefined)) {
        dataset.tone = Tone::Grey;
    } else {
        return;
    }
    const char* bits = GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE");
    const int n = bits != nullptr ? std::atoi(bits) : 8;
    dataset.toneBits = n >= 1 && n < 8 ? n : 8;
}

int DeclaredBits(const Format& format, GDALRasterBandH band) {
    const char* bits = GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE");
    const int n = bits != nullptr ? std::atoi(bits) : 0;
    const GDALDataType type = GDALGetRasterDataType(band);
    if (n > 0) {
        return n;
    }
    const int undeclared = format.UndeclaredBits(type);
    return undeclared > 0 ? undeclared : GDALGetDataTypeSizeBits(type);
}

// Samples of 9 to 16 bits, and RGB or CMYK samples of fewer than 8, are
// presented as bytes scaled to their declared depth: v becomes round(v *
// 255 / (2^bits - 1)). Palette indices are never scaled, and greyscale below
// 8 bits has its grey table instead. Samples GDAL delivers byte-swapped
// (an interlaced 16-bit PNG) are swapped back first.
void ScaleToBytes(const Format& format, Presentation& dataset, bool swapped) {
    if (dataset.bands.empty() || dataset.bands.front().gdalBand == nullptr) {
        return;
    }
    GDALRasterBandH first = dataset.bands.front().gdalBand;
    const int bits = DeclaredBits(format, first);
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
            band.scaledMax = swapped ? 0 : (1 << bits) - 1;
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
    return Registry::Ids();
}

const QVRSFormatInfo* FormatInfo(int index) {
    static const std::vector<QVRSFormatInfo> infos = [] {
        std::vector<QVRSFormatInfo> all;
        for (std::size_t i = 0; const Format* format = Registry::At(i); ++i) {
            const char* driver = format->drivers()[0];
            all.push_back({format->id(), format->name(), format->extensions(),
                           driver != nullptr ? driver : ""});
        }
        return all;
    }();
    return index >= 0 && static_cast<std::size_t>(index) < infos.size() ? &infos[index] : nullptr;
}

QVRSReason OpenPresented(const Look& look, int page, Dataset& dataset, std::string* detail) {
    const std::shared_ptr<const Input>& input = dataset.input.input();
    Presentation p;
    if (look.format != nullptr) {
        if (const std::optional<QVRSReason> own = look.format->OpenOwn(
                look, ReadContext{input, dataset.decodeThreads, page}, &p, detail)) {
            if (*own == QVRS_NoReason) {
                if (p.profile.empty()) {
                    p.profile = look.profile;
                }
                if (p.exif.empty()) {
                    p.exif = look.exif;
                }
                std::snprintf(p.facts.format, sizeof p.facts.format, "%s", look.format->id());
                dataset.Present(std::move(p));
            }
            return *own;
        }
    }
    GdalOpening opening;
    opening.name = dataset.input.name();
    opening.handle = look.format != nullptr
                         ? look.format->OpenWithGdal(look, page, dataset.input, opening)
                         : OpenWithAllowedDrivers(opening.name.c_str());
    if (opening.handle == nullptr) {
        return WhyNotOpened(opening.name.c_str(), detail);
    }
    // From here on, the format whose driver opened the file decides.
    const Format* opener =
        Registry::OfDriver(GDALGetDriverShortName(GDALGetDatasetDriver(opening.handle)));
    if (opener == nullptr) {
        GDALClose(opening.handle);
        *detail = "a driver no format allows";
        return QVRS_FormatNotAllowed;
    }
    const Format& format = *opener;
    const int pages = PagesOf(format, look, opening.handle);
    opening.orientation = look.orientation;
    opening.profile = look.profile;
    if (page > pages) {
        GDALClose(opening.handle);
        return NoSuchPage(page, pages, "page", detail);
    }
    if (page > 1) {
        if (const QVRSReason refused = format.OpenLaterPage(*input, page, opening, detail)) {
            return refused;
        }
    }
    if (opening.handle == nullptr) {
        *detail = GdalSaid(nullptr);
        return QVRS_ReadFailed;
    }
    format.ReopenForInks(opening);
    if (opening.handle == nullptr) {
        *detail = GdalSaid(nullptr);
        return QVRS_ReadFailed;
    }
    GDALDatasetH opened = opening.handle;
    SettlePam(opened);

    std::vector<GDALRasterBandH> bands;
    for (int n = 1; n <= GDALGetRasterCount(opened); ++n) {
        bands.push_back(GDALGetRasterBand(opened, n));
    }
    if (format.ImagesAsBands()) {
        bands.resize(bands.empty() ? 0 : 1);
    }
    NoteFacts(format, opened, pages, opening.orientation, p.facts);
    GDALRasterBandH alpha = nullptr;
    if (!format.ChooseBands(look, *input, page > 1 ? page : 1, opening, bands, &alpha, p.facts)) {
        alpha = DropAlpha(bands);
        KeepDeclaredColours(bands, format.FirstThreeAreRgb(look), p.facts);
    }
    p.facts.alphaLeftOut = alpha != nullptr ? 1 : 0;
    if (HasUnconvertiblePalette(bands)) {
        *detail = "its colour table is in HLS";
        GDALClose(opened);
        return QVRS_UnconvertibleTable;
    }
    p.profile = std::move(opening.profile);
    if (page <= 1) {
        p.exif = look.exif;  // a later page's is not looked for
    }
    p.gdal.reset(opened);
    p.sequential = format.ReadInSequence();
    p.decodesOnCaller = format.DecodesOnCaller();
    p.warnsOfDamage = format.WarnsOfDamage();
    p.width = GDALGetRasterXSize(opened);
    p.height = GDALGetRasterYSize(opened);
    p.bands.reserve(bands.size());
    for (GDALRasterBandH gdalBand : bands) {
        Band band;
        band.gdalBand = gdalBand;
        p.bands.push_back(std::move(band));
    }
    if (!p.sequential && !p.bands.empty() && p.bands.front().gdalBand) {
        int blockX = 0;
        GDALGetBlockSize(p.bands.front().gdalBand, &blockX, &p.blockHeight);
    }
    format.PresentBands(opening, p);
    FindTone(format, opened, p);

    p.type = QVRS_Unknown;
    for (std::size_t i = 0; i < p.bands.size(); ++i) {
        const QVRSDataType type = BandType(p.bands[i].gdalBand);
        if (i == 0) {
            p.type = type;
        } else if (type != p.type) {
            p.type = QVRS_Unknown;
            break;
        }
    }
    if (format.SignedSamples(look) && p.type == QVRS_Byte) {
        p.type = QVRS_Int8;  // refused as such, not drawn as unsigned
    }
    const bool swapped = format.SwapsWideSamples(look);
    ScaleToBytes(format, p, swapped);
    if (alpha != nullptr) {
        // Opacity of another depth (deeper, or fewer bits than a byte's) is
        // scaled to bytes as the colours are.
        const int bits = DeclaredBits(format, alpha);
        const GDALDataType alphaType = GDALGetRasterDataType(alpha);
        const bool scaled = (alphaType == GDT_UInt16 && bits >= 1 && bits <= 16) ||
                            (alphaType == GDT_Byte && bits >= 1 && bits < 8);
        const auto opacity = [&]() -> std::unique_ptr<BandPixels> {
            return scaled ? ScaledToBytes(alpha, (1 << bits) - 1, swapped) : nullptr;
        };
        if (scaled || alphaType == GDT_Byte) {
            p.alpha.gdalBand = alpha;
            p.alpha.pixels = opacity();
            p.alpha.scaledMax = scaled && !swapped ? (1 << bits) - 1 : 0;
            // RGB or grey bytes (not a palette's indices, not inks, not
            // greys read through their table) stored premultiplied by it
            // are divided by it again, as viewers show them.
            const bool light = p.type == QVRS_Byte &&
                               (p.bands.size() == 3 ||
                                (p.bands.size() == 1 && p.tone == Tone::Grey && p.toneBits == 8));
            if (light && format.Premultiplied(look, *input, page > 1 ? page : 1)) {
                for (Band& band : p.bands) {
                    band.pixels = UnpremultipliedBy(band, alpha, opacity());
                    band.scaledMax = 0;
                }
            }
        }
    }
    const ReadContext context{input, dataset.decodeThreads, page};
    format.Finish(look, context, p);
    p.heldRows = format.HeldRows(look, opening, p, context);
    p.reduce = format.Reduced(look, p, context);
    dataset.Present(std::move(p));
    return QVRS_NoReason;
}

QVRSReason PresentReduced(const Dataset& full, int factor, Dataset& reduced, std::string* detail) {
    Presentation p;
    if (!full.reduce || !full.reduce(factor, &p)) {
        *detail = "its reader does not decode it shrunk";
        return QVRS_Unsupported;
    }
    p.facts = full.facts;
    p.profile = full.profile;
    p.exif = full.exif;
    p.tone = full.tone;
    p.toneBits = full.toneBits;
    p.sampleBits = full.sampleBits;
    reduced.Present(std::move(p));
    return QVRS_NoReason;
}

}  // namespace qvrs
