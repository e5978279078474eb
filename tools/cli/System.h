// What the command needs of the operating system that POSIX and Windows
// spell differently.
#ifndef READIMAGE_TOOLS_CLI_SYSTEM_H
#define READIMAGE_TOOLS_CLI_SYSTEM_H

#include <cstdio>
#include <optional>
#include <string>

namespace cli {

// What tells one existing file from another (device and file number):
// equal for two names of one file (the same path, a link to it, a hard
// link); nullopt where `path` names nothing that can be looked at.
std::optional<std::string> FileKey(const std::string& path);

// Whether `a` and `b` name one file: writing one would overwrite the other.
bool SameFile(const std::string& a, const std::string& b);

bool IsFolder(const std::string& path);

// Makes the folder `path` and those above it that are missing; true when it
// is there after, else false and the system's words in `why`.
bool MakeFolders(const std::string& path, std::string* why);

bool StderrIsTerminal();

// The folder for temporary files: TMPDIR or /tmp; on Windows, the TEMP
// folder.
std::string TempFolder();

// Standard input, output and error as bytes, as on POSIX: Windows would otherwise
// turn each LF into CR LF, in the images written to standard output too.
void BinaryStandardStreams();

// Makes a new private file named `pattern` with its XXXXXX replaced; false
// when it cannot.
bool MakeUniqueFile(std::string* pattern);

// Whether `path` names nothing yet or a regular file (or a link to one):
// the only things an output may replace.
bool NewOrRegularFile(const std::string& path);

// Copies what is left of `from` to `to`; false when a read or a write
// fails.
bool CopyAll(std::FILE* from, std::FILE* to);

// Writes to a closed pipe fail with EPIPE instead of ending the process.
void IgnoreBrokenPipes();

// std::remove for a UTF-8 name.
bool RemoveFile(const std::string& path);

// Gives `from` the usual mode for a new file and renames it over `to`,
// replacing it if it exists.
bool MoveOver(const std::string& from, const std::string& to);

}  // namespace cli

#endif
