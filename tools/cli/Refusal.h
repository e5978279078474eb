// Why a file is not drawn, in plain words.
#ifndef READIMAGE_TOOLS_CLI_REFUSAL_H
#define READIMAGE_TOOLS_CLI_REFUSAL_H

#include <optional>
#include <string>

#include "readimage/ImageFile.h"

namespace cli {

// "8-bit unsigned", "16-bit signed", "32-bit floating-point", ...
const char* TypeName(QVRSDataType type);

// Why an opened image is refused; empty when it is accepted.
std::string Refusal(const CImageFile& image);

// Opens `path` and explains a refusal, path first; nullopt when it can be
// drawn.
std::optional<std::string> Check(CImageFile& image, const std::string& path);

}  // namespace cli

#endif
