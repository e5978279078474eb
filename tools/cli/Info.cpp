// readimage info: whether a file can be drawn, and what it holds.
#include <cstdio>
#include <optional>

#include "Commands.h"
#include "Messages.h"
#include "Refusal.h"
#include "readimage/Acceptance.h"
#include "readimage/ImageFile.h"

namespace cli {

namespace {

int InfoOne(const std::string& path) {
    CImageFile image;
    const std::optional<std::string> refusal = Check(image, path);
    if (refusal && !image.IsOpen()) {
        return Fail(kRefused, *refusal);
    }
    std::printf("%s: %s\n", path.c_str(), refusal ? "refused" : "accepted");
    if (refusal) {
        std::printf("  reason:  %s\n", Why(image).c_str());
    }
    QVRSFileFacts facts{};
    const bool known = image.GetFileFacts(&facts) == 1;
    if (known) {
        std::printf("  format:  %s\n", facts.format);
    }
    std::printf("  size:    %d x %d pixels\n", image.GetColCount(), image.GetRowCount());
    if (known && facts.bands != image.GetBandCount()) {
        std::printf("  bands:   %d of the file's %d", image.GetBandCount(), facts.bands);
        if (facts.alphaLeftOut != 0) {
            std::printf(", alpha not drawn");
        }
        if (facts.extrasLeftOut != 0) {
            std::printf(", %d extra sample%s not drawn", facts.extrasLeftOut,
                        facts.extrasLeftOut == 1 ? "" : "s");
        }
        std::printf("\n");
    } else {
        std::printf("  bands:   %d\n", image.GetBandCount());
    }
    const int bits = image.GetSampleBits();
    if (bits != 0 && bits != 8 && image.GetDataType() == QVRS_Byte) {
        std::printf("  samples: %s (the file stores %d bits)\n",
                    readimage::SampleTypeName(image.GetDataType()), bits);
    } else {
        std::printf("  samples: %s\n", readimage::SampleTypeName(image.GetDataType()));
    }
    std::printf(
        "  layout:  %s\n",
        refusal ? "none" : readimage::LayoutName(readimage::LayoutOf(image.GetBandCount())));
    if (known && facts.pages > 1) {
        std::printf("  pages:   %d, the first is drawn\n", facts.pages);
    }
    if (known && facts.orientation != 0) {
        std::printf("  orientation: tag %d, not applied: drawn as stored\n", facts.orientation);
    }
    return refusal ? kRefused : kOk;
}

}  // namespace

// Each FILE in turn; 1 when any of them is refused.
int Info(const std::vector<std::string>& args) {
    if (args.empty()) {
        return Usage("info needs a FILE");
    }
    int status = kOk;
    for (const std::string& path : args) {
        status = InfoOne(path) != kOk ? kRefused : status;
    }
    return status;
}

}  // namespace cli
