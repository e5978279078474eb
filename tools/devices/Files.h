// Files named in UTF-8, as the command and its devices name every file. On
// Windows the names go through the wide calls, so that any name opens
// whatever the ANSI code page, and none turns into a look-alike on the way.
#ifndef READIMAGE_TOOLS_DEVICES_FILES_H
#define READIMAGE_TOOLS_DEVICES_FILES_H

#include <cstdio>
#include <string>

namespace devices {

// std::fopen for a UTF-8 name.
std::FILE* OpenFile(const std::string& path, const char* mode);

#if defined(_WIN32)
// The UTF-16 of a UTF-8 name; empty (naming no file) when it is not UTF-8.
std::wstring WideName(const std::string& utf8);

// The UTF-8 of a UTF-16 text; false when it is not UTF-16 (an unpaired
// surrogate), which no UTF-8 spells.
bool Utf8Name(const wchar_t* wide, std::string* utf8);
#endif

}  // namespace devices

#endif
