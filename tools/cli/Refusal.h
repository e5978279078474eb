// Why a file is not drawn, in the library's words.
#ifndef READIMAGE_TOOLS_CLI_REFUSAL_H
#define READIMAGE_TOOLS_CLI_REFUSAL_H

#include <optional>
#include <string>

#include "readimage/ImageFile.h"

namespace cli {

// "8-bit unsigned", "16-bit signed", "32-bit floating-point", ...
const char* TypeName(QVRSDataType type);

// Why the last OpenFile or DispImg on `image` answered 0, in one line: the
// library's phrase, with what the getters add (bands, sample type, rows).
std::string Why(const CImageFile& image);

// Opens `path` and explains a refusal, path first; nullopt when it can be
// drawn.
std::optional<std::string> Check(CImageFile& image, const std::string& path);

}  // namespace cli

#endif
