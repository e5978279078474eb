// readimage: shows what the ReadImage library draws, as PNG, CMYK TIFF, PDF
// or a count of device calls.
#include <gdal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"
#include "Files.h"
#include "Messages.h"
#include "System.h"
#include "readimage/ImageFile.h"

using namespace cli;

namespace {

int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return Usage("no command given");
    }
    const auto isHelp = [](const std::string& a) { return a == "--help" || a == "-h"; };
    const std::string& command = args[0];
    // "readimage --help" and "readimage help"; a command's own after it.
    if (isHelp(command) || command == "help") {
        std::printf("%s%s", kUsageText, kHelpText);
        return kOk;
    }
    if ((command == "info" || command == "show") &&
        std::any_of(args.begin() + 1, args.end(), isHelp)) {
        std::printf("%s", command == "info" ? kInfoHelpText : kShowHelpText);
        return kOk;
    }
    if (command == "--version") {
        std::printf("readimage %s (ReadImage %s, GDAL %s)\n", CImageFile::Version(),
                    CImageFile::Version(), GDALVersionInfo("RELEASE_NAME"));
        return kOk;
    }
    if (command == "formats") {
        if (args.size() > 2 || (args.size() == 2 && args[1] != "--json")) {
            return Usage("formats takes --json alone");
        }
        return Formats(args.size() == 2);
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        if (command == "info") {
            return Info(rest);
        }
        if (command == "show") {
            return Show(rest);
        }
    } catch (const std::exception& e) {
        return Fail(kRefused, e.what());
    }
    return Usage("unknown command " + command);
}

int Main(const std::vector<std::string>& args) {
    // A closed pipe on standard output is a write that fails, said as such.
    IgnoreBrokenPipes();
    const int status = Run(args);
    if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && status != kOutputFailed) {
        return Fail(kOutputFailed,
                    std::string("cannot write standard output: ") + std::strerror(errno));
    }
    return status;
}

}  // namespace

#if defined(_WIN32)
// The arguments as Windows holds them, in UTF-16, made the UTF-8 the
// command works in: the narrow ones would be the ANSI code page's, any
// letter outside it already a '?' or a look-alike.
int wmain(int argc, wchar_t** argv) {
    BinaryStandardStreams();
    std::vector<std::string> args(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    for (int i = 1; i < argc; ++i) {
        if (!devices::Utf8Name(argv[i], &args[static_cast<std::size_t>(i - 1)])) {
            return Usage("argument " + std::to_string(i) +
                         " is not valid UTF-16 (an unpaired surrogate): no file has that name");
        }
    }
    return Main(args);
}
#else
int main(int argc, char** argv) {
    BinaryStandardStreams();
    return Main(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
