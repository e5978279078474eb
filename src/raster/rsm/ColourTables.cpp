/*
 * Builds RGB lookup tables indexed by sample value. A greyscale image with a known tone gets a
 * computed ramp, and GDAL's table is then not consulted, even if there is one. Otherwise the first
 * band's GDAL table is converted entry by entry, and an interpretation other than RGB, grey or
 * CMYK is refused.
 */
#include "ColourTables.h"

#include "colour/InkLight.h"

namespace qvrs {

bool LoadColourTable(const Dataset& dataset, ColourTable& table) {
    if (dataset.bands.empty()) {
        return false;
    }
    if (dataset.tone != Tone::None) {
        // toneBits must be at least 1, or top would be 0 and the division below would fail. With 4
        // bits top is 15, and value 5 gives 5 * 255 / 15 = 85, or 170 when inverted; fractions are
        // cut off, not rounded.
        const int top = (1 << dataset.toneBits) - 1;
        table.entries.resize(static_cast<std::size_t>(top) + 1);
        for (int v = 0; v <= top; ++v) {
            const auto grey = static_cast<short>(v * 255 / top);
            const auto shown = static_cast<short>(dataset.tone == Tone::Grey ? grey : 255 - grey);
            table.entries[static_cast<std::size_t>(v)] = QVRSColorEntry{shown, shown, shown, 255};
        }
        return true;
    }
    GDALColorTableH gdalTable = GDALGetRasterColorTable(dataset.bands.front().gdalBand);
    return gdalTable != nullptr && ToRgbEntries(gdalTable, table.entries);
}

bool ToRgbEntries(GDALColorTableH gdalTable, std::vector<QVRSColorEntry>& entries) {
    const GDALPaletteInterp interp = GDALGetPaletteInterpretation(gdalTable);
    if (interp != GPI_RGB && interp != GPI_Gray && interp != GPI_CMYK) {
        return false;
    }
    const int count = GDALGetColorEntryCount(gdalTable);
    // Earlier contents are replaced. A count of zero or less gives an empty table, and the
    // conversion still succeeds.
    entries.assign(static_cast<std::size_t>(count > 0 ? count : 0), QVRSColorEntry{});
    for (int i = 0; i < count; ++i) {
        const GDALColorEntry* e = GDALGetColorEntry(gdalTable, i);
        QVRSColorEntry& out = entries[static_cast<std::size_t>(i)];
        if (interp == GPI_RGB) {
            out = QVRSColorEntry{e->c1, e->c2, e->c3, e->c4};
        } else if (interp == GPI_Gray) {
            out = QVRSColorEntry{e->c1, e->c1, e->c1, 255};
        } else {  // inks to light, as for CMYK images
            // The fourth component is black here, not opacity, so it goes into each channel and
            // the entry is made opaque.
            const auto light = [e](int ink) {
                return static_cast<short>(readimage::colour::LightFromInk(ink, e->c4));
            };
            out = QVRSColorEntry{light(e->c1), light(e->c2), light(e->c3), 255};
        }
    }
    return true;
}

}  // namespace qvrs
