// CImageFile's wide-name operations on Windows: the name in UTF-8, through
// the same opening and drawing as the C interface's.
#include "readimage/ImageFile.h"

#include <windows.h>

#include <string>

namespace {

// The UTF-8 of a UTF-16 name. A name that is not valid UTF-16 (an unpaired
// surrogate) becomes a byte that is not valid UTF-8, which the raster
// library refuses as not found: never the look-alike a replacement
// character would name.
std::string Utf8Of(const wchar_t* wide) {
    const int n =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return "\xFF";
    }
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, &utf8[0], n, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

}  // namespace

int CImageFile::OpenFileW(const wchar_t* fileName) {
    return OpenFileW(fileName, readimage::DrawOptions());
}

int CImageFile::OpenFileW(const wchar_t* fileName, const readimage::DrawOptions& options) {
    return fileName == nullptr ? Open(nullptr, true, options)
                               : Open(Utf8Of(fileName).c_str(), true, options);
}

int CImageFile::DispImgW(const wchar_t* fileName, DeviceDriver* device, double boxWidth,
                         double boxHeight, double originX, double originY, short nativeSize) {
    const std::string utf8 = fileName == nullptr ? std::string() : Utf8Of(fileName);
    return Display(fileName == nullptr ? nullptr : utf8.c_str(), true, device, boxWidth, boxHeight,
                   originX, originY, nativeSize);
}
