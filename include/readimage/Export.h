// The one export macro of the display module: the same sources build the
// Windows DLL and the shared object elsewhere, with everything else hidden.
#ifndef READIMAGE_EXPORT_H
#define READIMAGE_EXPORT_H

#if defined(_WIN32)
#if defined(READIMAGE_BUILDING)
#define READIMAGE_API __declspec(dllexport)
#else
#define READIMAGE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define READIMAGE_API __attribute__((visibility("default")))
#else
#define READIMAGE_API
#endif

#endif
