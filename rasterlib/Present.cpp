/*
 * Opens a raster file through a fixed list of GDAL drivers and lays out its size, bands and common
 * sample type in a Dataset. OpenPresented opens the file, swaps a CMYK TIFF for its raw inks,
 * settles side-file use and then records the bands, which point back to the Dataset.
 * LoadColorTable later copies the first band's palette out of that same Dataset. The two type
 * switches translate sample types in each direction and fall back to unknown.
 */
#include "Present.h"

#include <cpl_string.h>

#include <cstring>
#include <string>

namespace qvrs {
namespace {

// File-based raster formats only: no VRT, WMS, HTTP, database or PDF
// drivers, which reach other files, the network or run interpreters.
const char* const kAllowedDrivers[] = {"GTiff", "PNG", "JPEG", "GIF",         "BIGGIF", "BMP",
                                       "PNM",   "XPM", "WEBP", "JP2OpenJPEG", nullptr};
// Keeps the GTIFF_RAW: reopen to the one driver that understands the prefix; GDAL reads the list
// up to the null pointer.
const char* const kGtiffOnly[] = {"GTiff", nullptr};

constexpr unsigned kOpenFlags = GDAL_OF_RASTER | GDAL_OF_READONLY;

bool MetadataIs(GDALMajorObjectH object, const char* key, const char* domain,
                const char* expected) {
    const char* value = GDALGetMetadataItem(object, key, domain);
    // An item that is not set comes back as null, which counts as no match and must be caught
    // before EQUAL, whose comparison ignores case.
    return value != nullptr && EQUAL(value, expected);
}

// GDAL delivers a separated (CMYK) TIFF as converted RGBA unless it is
// opened through GTIFF_RAW:, which gives the inks themselves.
GDALDatasetH ReopenAsInks(const char* path, GDALDatasetH opened) {
    if (!EQUAL(GDALGetDriverShortName(GDALGetDatasetDriver(opened)), "GTiff") ||
        !MetadataIs(opened, "SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE", "CMYK")) {
        return opened;
    }
    const std::string raw = std::string("GTIFF_RAW:") + path;
    GDALDatasetH inks = GDALOpenEx(raw.c_str(), kOpenFlags, kGtiffOnly, nullptr, nullptr);
    // Closed whether or not the second open worked, so the caller must go on with the returned
    // handle alone; null means neither dataset is left open.
    GDALClose(opened);
    return inks;
}

QVRSDataType BandType(GDALRasterBandH band) {
    const GDALDataType type = GDALGetRasterDataType(band);
    // Signed 8-bit samples can arrive as GDT_Byte with only this item to tell them apart; without
    // the test a sample of -1 would pass for 255.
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

GDALDataType ToGdalType(QVRSDataType type) {
    switch (type) {
        case QVRS_Byte:
            return GDT_Byte;
        case QVRS_UInt16:
            return GDT_UInt16;
        case QVRS_Int16:
            return GDT_Int16;
        case QVRS_UInt32:
            return GDT_UInt32;
        case QVRS_Int32:
            return GDT_Int32;
        case QVRS_Float32:
            return GDT_Float32;
        case QVRS_Float64:
            return GDT_Float64;
        case QVRS_CInt16:
            return GDT_CInt16;
        case QVRS_CInt32:
            return GDT_CInt32;
        case QVRS_CFloat32:
            return GDT_CFloat32;
        case QVRS_CFloat64:
            return GDT_CFloat64;
        case QVRS_UInt64:
            return GDT_UInt64;
        case QVRS_Int64:
            return GDT_Int64;
        // QVRS_Int8 has no case and ends here too; SampleBytes then gives 0, so a read into such a
        // buffer type delivers no samples.
        default:
            return GDT_Unknown;
    }
}

QVRSDataType FromGdalType(GDALDataType type) {
    switch (type) {
        case GDT_Byte:
            return QVRS_Byte;
        case GDT_UInt16:
            return QVRS_UInt16;
        case GDT_Int16:
            return QVRS_Int16;
        case GDT_UInt32:
            return QVRS_UInt32;
        case GDT_Int32:
            return QVRS_Int32;
        case GDT_Float32:
            return QVRS_Float32;
        case GDT_Float64:
            return QVRS_Float64;
        case GDT_CInt16:
            return QVRS_CInt16;
        case GDT_CInt32:
            return QVRS_CInt32;
        case GDT_CFloat32:
            return QVRS_CFloat32;
        case GDT_CFloat64:
            return QVRS_CFloat64;
        case GDT_UInt64:
            return QVRS_UInt64;
        case GDT_Int64:
            return QVRS_Int64;
        default:
            return QVRS_Unknown;
    }
}

bool OpenPresented(const char* path, Dataset& dataset) {
    GDALDatasetH opened = GDALOpenEx(path, kOpenFlags, kAllowedDrivers, nullptr, nullptr);
    if (opened == nullptr) {
        return false;
    }
    opened = ReopenAsInks(path, opened);
    if (opened == nullptr) {
        return false;
    }
    // Has to follow the reopen: the GTIFF_RAW: dataset is a new one, with side-file state of its
    // own.
    SettlePam(opened);
    dataset.gdal = opened;
    dataset.width = GDALGetRasterXSize(opened);
    dataset.height = GDALGetRasterYSize(opened);
    const int count = GDALGetRasterCount(opened);
    // rsmGetRasterBand hands out addresses of these elements and each Band keeps the address of
    // `dataset`, so after opening neither may the vector grow nor the Dataset move.
    dataset.bands.reserve(static_cast<std::size_t>(count));
    for (int n = 1; n <= count; ++n) {
        dataset.bands.push_back(Band{&dataset, GDALGetRasterBand(opened, n)});
    }
    // The type is known only when the bands agree: Byte, Byte, UInt16 ends as QVRS_Unknown at the
    // third band, and so does a file without bands.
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
    return true;
}

bool LoadColorTable(const Dataset& dataset, ColorTable& table) {
    if (dataset.bands.empty()) {
        return false;
    }
    GDALColorTableH gdalTable = GDALGetRasterColorTable(dataset.bands.front().gdalBand);
    if (gdalTable == nullptr) {
        return false;
    }
    const int count = GDALGetColorEntryCount(gdalTable);
    // The entries are copied, so the table no longer depends on GDAL's handle. A count of zero
    // gives an empty table but still returns true.
    table.entries.assign(static_cast<std::size_t>(count > 0 ? count : 0), QVRSColorEntry{});
    for (int i = 0; i < count; ++i) {
        GDALColorEntry entry{};
        GDALGetColorEntryAsRGB(gdalTable, i, &entry);
        table.entries[static_cast<std::size_t>(i)] =
            QVRSColorEntry{entry.c1, entry.c2, entry.c3, entry.c4};
    }
    return true;
}

}  // namespace qvrs
