// JSON text for `info --json`: a string as a JSON string literal.
#ifndef READIMAGE_TOOLS_CLI_JSON_H
#define READIMAGE_TOOLS_CLI_JSON_H

#include <string>

namespace cli {

// `text` quoted as JSON: quotes, backslashes and control characters
// escaped, valid UTF-8 kept as it is, and each byte that is not part of
// valid UTF-8 (a file name may hold any bytes) written as U+FFFD, so that
// the output is always valid JSON and valid UTF-8.
std::string JsonString(const std::string& text);

}  // namespace cli

#endif
