// A format: how its first bytes are recognised, what its header claims, and
// how it is opened and presented. Each format is one class in its own file
// and one row of the registry (Registry.h); what every format shares lives
// in the presentation (rsm/Present.cpp), which asks the row.
#ifndef QVRS_RASTER_FORMATS_FORMAT_H
#define QVRS_RASTER_FORMATS_FORMAT_H

#include <gdal.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Claim.h"
#include "ColourProfile.h"
#include "Input.h"
#include "Presentation.h"
#include "RowSource.h"
#include "VirtualInput.h"
#include "qvRsImgIOMinDep.h"

namespace qvrs {

class Format;

// One look at an input: its format as its first bytes tell it, and what its
// header claims a decoder will hold, read before GDAL sees the file (several
// of GDAL's decoders allocate or decode a whole image, frame set or tile at
// open or at the first read, however small the file). What the look parsed
// is handed on to the presentation, so that no header is parsed twice.
struct Look {
    // Null for none the registry knows (GDAL then decides).
    const Format* format = nullptr;
    // Empty for formats it does not model and for headers it cannot parse.
    Claim claim;
    // Its orientation tag (TIFF tag 274, a JPEG's Exif): 2 to 8 for a turn
    // or a flip, else 0.
    int orientation = 0;
    // The colour profile its header embeds (the first image's), and its
    // Exif block (a TIFF structure), if any.
    ColourProfile profile;
    std::vector<std::uint8_t> exif;
    // What the format parsed for its reader (its header), of the format's
    // own type.
    std::any state;

    template <typename T>
    const T* StateAs() const {
        return std::any_cast<T>(&state);
    }
};

// A file GDAL opened, as its presentation goes on.
struct GdalOpening {
    GDALDatasetH handle = nullptr;
    // The name GDAL opened it by (with a driver's prefix where one is used).
    std::string name;
    int orientation = 0;
    // The image's colour profile: the look's, or a later page's own.
    ColourProfile profile;
    // What a format's hooks hand one another (a JPEG's inks).
    std::any state;
};

// What a format's readers are made with beside the look: the file, the
// threads a decode may take, the image asked.
struct ReadContext {
    const std::shared_ptr<const Input>& input;
    int threads;  // at most this many decode at once (0: all cores)
    int page;     // the image presented, from 1
};

class Format {
  public:
    // `drivers`: the GDAL drivers that read it, null-terminated; the first
    // is the one named in lists.
    constexpr Format(const char* id, const char* name, const char* extensions,
                     const char* const* drivers)
        : id_(id), name_(name), extensions_(extensions), drivers_(drivers) {}
    virtual ~Format() = default;
    Format(const Format&) = delete;
    Format& operator=(const Format&) = delete;

    // The name rsmGetFormats lists and the file's facts carry ("GTiff").
    const char* id() const { return id_; }
    // The name users know ("TIFF").
    const char* name() const { return name_; }
    // Its usual file name extensions, separated by spaces.
    const char* extensions() const { return extensions_; }
    const char* const* drivers() const { return drivers_; }

    // Whether the input's first bytes are this format's.
    virtual bool Sniff(const ByteReader& head) const = 0;
    // Parses the header once into `look`: its claim, orientation and state.
    virtual void Examine(const Input& input, const ByteReader& head, Look& look) const = 0;
    // Presents image context.page (from 1) of context.input with a reader
    // of this library's own, where it reads this file; nullopt leaves the
    // file to GDAL.
    virtual std::optional<QVRSReason> OpenOwn(const Look& look, const ReadContext& context,
                                              Presentation* presented, std::string* detail) const;

    // Whether GDAL's failure to open, `said`, is for something this build's
    // decoders lack (a compression) rather than damage.
    virtual bool Lacks(const std::string& said) const;

    // GDAL's path. OpenWithGdal is asked of the format the look found, the
    // rest of the format whose driver opened the file.

    // Opens the file for image `page` with GDAL, by opening.name (the name
    // `input` is published by, which it may publish anew); by default with
    // any allowed driver.
    virtual GDALDatasetH OpenWithGdal(const Look& look, int page, Publication& input,
                                      GdalOpening& opening) const;
    // The images the file holds, counted by the format; 0 (the default)
    // for as many as GDAL lists as subdatasets, at least one.
    virtual int Images(const Look& look, GDALDatasetH opened) const;
    // Replaces opening.handle, closed first, by image `page` (> 1); null
    // and a reason when it cannot.
    virtual QVRSReason OpenLaterPage(const Input& input, int page, GdalOpening& opening,
                                     std::string* detail) const;
    // GDAL delivers some inks as converted RGB(A): the file reopened so
    // that the inks themselves are read (opening.handle, or null).
    virtual void ReopenForInks(GdalOpening& opening) const;
    // Chooses the bands presented of GDAL's, `bands`, where the format knows
    // better than GDAL's colour interpretations: leaves the colours in
    // `bands`, the opacity in *alpha (null for none), counts in `facts` what
    // is left out, and answers true; false leaves the choice to GDAL's
    // interpretations.
    virtual bool ChooseBands(const Look& look, const Input& input, int page,
                             const GdalOpening& opening, std::vector<GDALRasterBandH>& bands,
                             GDALRasterBandH* alpha, QVRSFileFacts& facts) const;
    // GDAL gives each image as a band (an animated GIF's frames): the
    // first alone is presented.
    virtual bool ImagesAsBands() const { return false; }
    // Decoded in sequence: a failed row fails every later one.
    virtual bool ReadInSequence() const { return false; }
    // Decoded on the calling thread alone.
    virtual bool DecodesOnCaller() const { return false; }
    // GDAL's reads of it warn of damage its decoder goes past (rather than
    // failing), so that damage is reported.
    virtual bool WarnsOfDamage() const { return false; }
    // One band GDAL names nothing is grey.
    virtual bool UnnamedBandIsGrey() const { return false; }
    // Of more than three components GDAL names none of, the first three
    // are RGB (a colour box says so).
    virtual bool FirstThreeAreRgb(const Look& look) const;
    // Bits a sample of `type` when GDAL declares none, or 0.
    virtual int UndeclaredBits(GDALDataType type) const;
    // The header says the samples are signed, where GDAL may not.
    virtual bool SignedSamples(const Look& look) const;
    // GDAL delivers its samples wider than a byte byte-swapped.
    virtual bool SwapsWideSamples(const Look& look) const;
    // Page `page`'s colours are stored premultiplied by its opacity.
    virtual bool Premultiplied(const Look&, const Input&, int) const { return false; }
    // Refines the presented bands once GDAL's are in place (inks from a
    // JPEG's YCC).
    virtual void PresentBands(const GdalOpening& opening, Presentation& presented) const;
    // The last step of presenting (a GIF frame placed on its screen).
    virtual void Finish(const Look& look, const ReadContext& context,
                        Presentation& presented) const;
    // Rows served here rather than through GDAL's RasterIO, or null.
    virtual std::unique_ptr<RowSource> HeldRows(const Look& look, const GdalOpening& opening,
                                                const Presentation& presented,
                                                const ReadContext& context) const;

    // How the presented picture is decoded shrunk (Presentation::reduce),
    // or an unset function where the format's decoder cannot.
    virtual std::function<bool(int, Presentation*)> Reduced(const Look& look,
                                                            const Presentation& presented,
                                                            const ReadContext& context) const;

  private:
    const char* id_;
    const char* name_;
    const char* extensions_;
    const char* const* drivers_;
};

// GDAL's open of `name` with every driver a format allows.
GDALDatasetH OpenWithAllowedDrivers(const char* name);

// For the readers of this library's own, which read files of one image:
// `opened`, or QVRS_NoSuchPage past the first.
QVRSReason OnePage(QVRSReason opened, int page, std::string* detail);

}  // namespace qvrs

#endif
