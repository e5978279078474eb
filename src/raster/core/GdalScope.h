// Scopes that every GDAL call of this library runs inside.
#ifndef QVRS_RASTER_CORE_GDALSCOPE_H
#define QVRS_RASTER_CORE_GDALSCOPE_H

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

// Every call into GDAL: no messages printed, and the host's last-error
// state kept as it was. Enough for reads: whether a dataset uses side files
// is settled when it is opened (see SettlePam), and a configuration guard
// per read would cost more than reading a short row.
class GdalQuietScope {
  public:
    // GDAL's last message is then this library's own, for the reason's
    // detail.
    GdalQuietScope() { CPLErrorReset(); }
    GdalQuietScope(const GdalQuietScope&) = delete;
    GdalQuietScope& operator=(const GdalQuietScope&) = delete;

  private:
    CPLErrorStateBackuper hostErrorState_;
    CPLErrorHandlerPusher quiet_{CPLQuietErrorHandler};
};

// GDAL's error handler is the calling thread's: messages from a decoder's
// worker threads would reach the process-wide handler, stderr by default.
// Decoders that can use threads (JPEG 2000 always, any driver when the host
// set GDAL_NUM_THREADS) decode on the calling thread inside this scope.
class OneDecodingThread {
  public:
    OneDecodingThread() = default;
    OneDecodingThread(const OneDecodingThread&) = delete;
    OneDecodingThread& operator=(const OneDecodingThread&) = delete;

  private:
    ThreadConfigOption gdal_{"GDAL_NUM_THREADS", "1"};
};

// Opening, closing and colour tables: quiet, on the calling thread only,
// and with GDAL's .aux.xml side files neither read nor written.
class GdalCallScope {
  public:
    GdalCallScope() = default;
    GdalCallScope(const GdalCallScope&) = delete;
    GdalCallScope& operator=(const GdalCallScope&) = delete;

  private:
    GdalQuietScope quiet_;
    OneDecodingThread oneThread_;
    ThreadConfigOption noPam_{"GDAL_PAM_ENABLED", "NO"};
};

}  // namespace qvrs

#endif
