// readimage's commands; each answers the exit status.
#ifndef READIMAGE_TOOLS_CLI_COMMANDS_H
#define READIMAGE_TOOLS_CLI_COMMANDS_H

#include <string>
#include <vector>

namespace cli {

int Info(const std::vector<std::string>& args);
int Show(const std::vector<std::string>& args);
// The formats opened, a line each: the name users know, GDAL's beside it;
// or, `json`, a JSON object a line: id, name, extensions, GDAL's driver.
int Formats(bool json);

}  // namespace cli

#endif
