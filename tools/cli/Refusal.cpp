/*
 * Opens an image for drawing and, on refusal, builds a one-line message from the reason the image
 * object itself keeps.
 */
#include "Refusal.h"

#include "Files.h"

namespace cli {

std::string Why(const CImageFile& image) {
    const std::string text = CImageFile::ReasonText(image.GetLastReason());
    const std::string detail = image.GetLastReasonDetail();
    // Without a detail the brackets go too, so no message ends in an empty pair.
    return detail.empty() ? text : text + " (" + detail + ")";
}

std::optional<std::string> Check(CImageFile& image, const std::string& path,
                                 const std::string& name, const readimage::DrawOptions& options) {
#if defined(_WIN32)
    const int opened = image.OpenFileW(devices::WideName(path).c_str(), options);
#else
    const int opened = image.OpenFile(path.c_str(), options);
#endif
    if (opened == 1) {
        // The image stays open: Render draws from it with DrawOpened, not by path again.
        return std::nullopt;
    }
    return name + ": " + Why(image);
}

}  // namespace cli
