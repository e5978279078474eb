#include "Reason.h"

#include <cpl_error.h>

#include <algorithm>
#include <cstring>

#include "VirtualInput.h"

namespace qvrs {
namespace {

thread_local QVRSReason lastReason = QVRS_NoReason;
// A fixed buffer: recording a failure must not itself fail for memory.
constexpr std::size_t kDetailBytes = 256;
thread_local char lastDetail[kDetailBytes] = "";

}  // namespace

void SetLastReason(QVRSReason reason, const std::string& detail) {
    lastReason = reason;
    std::size_t n = std::min(detail.size(), kDetailBytes - 1);
    // Never cut a UTF-8 sequence in two.
    while (n > 0 && n < detail.size() && (static_cast<unsigned char>(detail[n]) & 0xC0) == 0x80) {
        --n;
    }
    std::memcpy(lastDetail, detail.data(), n);
    lastDetail[n] = '\0';
}

QVRSReason LastReason() {
    return lastReason;
}

const char* LastReasonDetail() {
    return lastDetail;
}

std::string GdalSaid(const char* driver) {
    const char* message = CPLGetLastErrorType() != CE_None ? CPLGetLastErrorMsg() : nullptr;
    if (message == nullptr || *message == '\0') {
        return std::string();
    }
    std::string said = driver != nullptr && *driver != '\0'
                           ? std::string("the ") + driver + " reader said: "
                           : std::string("the reader said: ");
    // Without the name GDAL knows the file by, which is this library's own
    // and tells the user nothing.
    const std::size_t prefix = std::strlen(kPublishedPrefix);
    if (std::strncmp(message, kPublishedPrefix, prefix) == 0) {
        const char* after = std::strstr(message + prefix, ": ");
        message = after != nullptr ? after + 2 : message;
    }
    return said + OneLine(message);
}

std::string OneLine(const char* message) {
    std::string line;
    for (const char* p = message; *p != '\0'; ++p) {
        line += static_cast<unsigned char>(*p) < 0x20 ? ' ' : *p;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

QVRSReason NoSuchPage(int page, int pages, const char* noun, std::string* detail) {
    *detail = "page " + std::to_string(page) + " asked; it has " + std::to_string(pages) + " " +
              noun + (pages == 1 ? "" : "s");
    return QVRS_NoSuchPage;
}

}  // namespace qvrs
