/*
 * Gives the answers of a format that overrides nothing: GDAL opens the file with any allowed
 * driver, and its bands are taken as GDAL describes them. An empty, false or zero result here
 * means "carry on the ordinary way", not failure; refusing a later page is the exception.
 */
#include "Format.h"

#include "GdalOpen.h"
#include "Reason.h"
#include "Registry.h"

namespace qvrs {

std::optional<QVRSReason> Format::OpenOwn(const Look&, const ReadContext&, Presentation*,
                                          std::string*) const {
    return std::nullopt;
}

// Goes by opening.name alone, so an override that publishes the input anew must update that name
// before falling back here, as Gif does.
GDALDatasetH Format::OpenWithGdal(const Look&, int, Publication&, GdalOpening& opening) const {
    return OpenWithAllowedDrivers(opening.name.c_str());
}

bool Format::Lacks(const std::string& said) const {
    return said.find("missing codec") != std::string::npos;
}

int Format::Images(const Look&, GDALDatasetH) const {
    return 0;
}

QVRSReason Format::OpenLaterPage(const Input&, int, GdalOpening& opening,
                                 std::string* detail) const {
    GDALClose(opening.handle);
    // Nulled because the dataset is gone: a second close through `opening` would free it twice.
    opening.handle = nullptr;
    *detail = "a later image of this kind of file";
    return QVRS_Unsupported;
}

void Format::ReopenForInks(GdalOpening&) const {}

bool Format::ChooseBands(const Look&, const Input&, int, const GdalOpening&,
                         std::vector<GDALRasterBandH>&, GDALRasterBandH*, QVRSFileFacts&) const {
    return false;
}

bool Format::FirstThreeAreRgb(const Look&) const {
    return false;
}

int Format::UndeclaredBits(GDALDataType) const {
    return 0;
}

bool Format::SignedSamples(const Look&) const {
    return false;
}

bool Format::SwapsWideSamples(const Look&) const {
    return false;
}

void Format::PresentBands(const GdalOpening&, Presentation&) const {}

void Format::Finish(const Look&, const ReadContext&, Presentation&) const {}

std::unique_ptr<RowSource> Format::HeldRows(const Look&, const GdalOpening&, const Presentation&,
                                            const ReadContext&) const {
    return nullptr;
}

std::function<bool(int, Presentation*)> Format::Reduced(const Look&, const Presentation&,
                                                        const ReadContext&) const {
    // Test it before calling: an empty std::function throws when called.
    return {};
}

GDALDatasetH OpenWithAllowedDrivers(const char* name) {
    // The driver list confines GDAL; with null there it would try every registered driver.
    return GDALOpenEx(name, kOpenFlags, Registry::AllowedDrivers(), nullptr, nullptr);
}

QVRSReason OnePage(QVRSReason opened, int page, std::string* detail) {
    // A failed open keeps its own reason whatever the page; success with page 3 becomes
    // NoSuchPage.
    return opened == QVRS_NoReason && page > 1 ? NoSuchPage(page, 1, "page", detail) : opened;
}

}  // namespace qvrs
