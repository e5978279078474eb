// Why a file is not drawn, in the library's words.
#ifndef READIMAGE_TOOLS_CLI_REFUSAL_H
#define READIMAGE_TOOLS_CLI_REFUSAL_H

#include <optional>
#include <string>

#include "readimage/ImageFile.h"

namespace cli {

// Why the last OpenFile or DispImg on `image` answered 0, in one line: the
// library's phrase, and its detail in brackets.
std::string Why(const CImageFile& image);

// Opens `path` with `options` (its page and limits) and explains a
// refusal, `name` (the path as the user gave it) first; nullopt when it can
// be drawn.
std::optional<std::string> Check(CImageFile& image, const std::string& path,
                                 const std::string& name,
                                 const readimage::DrawOptions& options = readimage::DrawOptions());

}  // namespace cli

#endif
