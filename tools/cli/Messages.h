// What readimage says: exit statuses, usage and help, one-line failures.
#ifndef READIMAGE_TOOLS_CLI_MESSAGES_H
#define READIMAGE_TOOLS_CLI_MESSAGES_H

#include <string>

namespace cli {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kOutputFailed = 3;
constexpr int kDamaged = 4;

// Most memory the devices may hold for a drawing (the canvas of PNG in a
// box and of CMYK TIFF; a streamed PNG holds one row), and the largest side
// they draw.
constexpr long long kMaxCanvasBytes = 1LL << 30;
constexpr double kMaxSide = 1 << 30;
// What a PDF holds in memory for each cell drawn: a stroke and its colour.
constexpr double kPdfBytesPerCell = 16;

extern const char* const kUsageText;
// After kUsageText for readimage --help.
extern const char* const kHelpText;
// The whole help of one command: `info --help`, `show --help`.
extern const char* const kInfoHelpText;
extern const char* const kShowHelpText;

// Prints "readimage: MESSAGE" and answers `code`.
int Fail(int code, const std::string& message);
// The same, followed by the usage text; answers kUsage.
int Usage(const std::string& message);

}  // namespace cli

#endif
