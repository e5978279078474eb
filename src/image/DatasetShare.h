// Shares of an open dataset: every CImageFile that holds it, and every
// drawing in progress, holds one; the last to let go closes it.
#ifndef READIMAGE_SRC_IMAGE_DATASETSHARE_H
#define READIMAGE_SRC_IMAGE_DATASETSHARE_H

#include "qvRsImgIOMinDep.h"

namespace readimage {

// Gives up one share of `dataset`, counted by `holders`.
inline void ReleaseShare(void* dataset, long* holders) {
    if (--*holders == 0) {
        rsmClose(dataset);
        delete holders;
    }
}

// One share for as long as it lives.
class DatasetShare {
  public:
    DatasetShare(void* dataset, long* holders) : dataset_(dataset), holders_(holders) {
        ++*holders_;
    }
    ~DatasetShare() { ReleaseShare(dataset_, holders_); }
    DatasetShare(const DatasetShare&) = delete;
    DatasetShare& operator=(const DatasetShare&) = delete;

  private:
    void* dataset_;
    long* holders_;
};

}  // namespace readimage

#endif
