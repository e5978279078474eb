// Scopes that every GDAL call of this library runs inside.
#ifndef QVRS_RASTERLIB_GDALSCOPE_H
#define QVRS_RASTERLIB_GDALSCOPE_H

#include <cpl_conv.h>
#include <cpl_error.h>

#include <string>

namespace qvrs {

// Sets a thread-local GDAL configuration option for one scope and puts back
// whatever the host had set for this thread.
class ThreadConfigOption {
  public:
    ThreadConfigOption(const char* key, const char* value) : key_(key) {
        const char* old = CPLGetThreadLocalConfigOption(key, nullptr);
        hadOld_ = old != nullptr;
        if (hadOld_) {
            old_ = old;
        }
        CPLSetThreadLocalConfigOption(key, value);
    }
    ~ThreadConfigOption() { CPLSetThreadLocalConfigOption(key_, hadOld_ ? old_.c_str() : nullptr); }
    ThreadConfigOption(const ThreadConfigOption&) = delete;
    ThreadConfigOption& operator=(const ThreadConfigOption&) = delete;

  private:
    const char* key_;
    std::string old_;
    bool hadOld_ = false;
};

// Every call into GDAL: no messages printed (the host's last-error state is
// kept as it was), and no .aux.xml side file read or written. PAM is loaded
// lazily, so this must cover reads and the close too, not only the open.
class GdalCallScope {
  public:
    GdalCallScope() = default;
    GdalCallScope(const GdalCallScope&) = delete;
    GdalCallScope& operator=(const GdalCallScope&) = delete;

  private:
    CPLErrorStateBackuper hostErrorState_;
    CPLErrorHandlerPusher quiet_{CPLQuietErrorHandler};
    ThreadConfigOption noPam_{"GDAL_PAM_ENABLED", "NO"};
};

// Reads: messages silenced only. The dataset's side-file state was settled
// when it was opened (see SettlePam), so reads need no configuration guard,
// which would cost more than the read of a short row.
class GdalReadScope {
  public:
    GdalReadScope() = default;
    GdalReadScope(const GdalReadScope&) = delete;
    GdalReadScope& operator=(const GdalReadScope&) = delete;

  private:
    CPLErrorStateBackuper hostErrorState_;
    CPLErrorHandlerPusher quiet_{CPLQuietErrorHandler};
};

}  // namespace qvrs

#endif
