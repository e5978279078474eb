// readimage info: whether a file can be drawn, and what it holds.
#include <cstdio>
#include <optional>

#include "Commands.h"
#include "Messages.h"
#include "Refusal.h"
#include "readimage/Acceptance.h"
#include "readimage/ImageFile.h"

namespace cli {

int Info(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return Usage("info takes one FILE");
    }
    const std::string& path = args[0];
    CImageFile image;
    const std::optional<std::string> refusal = Check(image, path);
    if (refusal && !image.IsOpen()) {
        return Fail(kRefused, *refusal);
    }
    std::printf("%s: %s\n", path.c_str(), refusal ? "refused" : "accepted");
    if (refusal) {
        std::printf("  reason:  %s\n", Why(image).c_str());
    }
    std::printf("  size:    %d x %d pixels\n", image.GetColCount(), image.GetRowCount());
    std::printf("  bands:   %d\n", image.GetBandCount());
    std::printf("  samples: %s\n", TypeName(image.GetDataType()));
    std::printf(
        "  layout:  %s\n",
        refusal ? "none" : readimage::LayoutName(readimage::LayoutOf(image.GetBandCount())));
    return refusal ? kRefused : kOk;
}

}  // namespace cli
