// How this library's libjpeg decodes end: errors leave the decode by
// longjmp, and so do warnings (damage libjpeg would decode past) unless the
// decode goes on past damage; libjpeg prints nothing. Include after
// jpeglib.h.
#ifndef QVRS_RASTER_FORMATS_LIBJPEGFAILURE_H
#define QVRS_RASTER_FORMATS_LIBJPEGFAILURE_H

#include <csetjmp>

namespace qvrs {

struct LibjpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // Where set, a warning is noted there (its message kept) and the decode
    // goes on past the damage, as libjpeg's own programs go on.
    bool* warned = nullptr;
    char said[JMSG_LENGTH_MAX] = "";

    // Makes this `cinfo`'s error manager; setjmp(jump) before any libjpeg
    // call. Nothing between that setjmp and the calls may need a destructor.
    void Install(j_common_ptr cinfo) {
        cinfo->err = jpeg_std_error(&manager);
        manager.error_exit = Fail;
        manager.emit_message = OnMessage;
        manager.output_message = Silent;
    }

    [[noreturn]] static void Fail(j_common_ptr cinfo) {
        std::longjmp(reinterpret_cast<LibjpegFailure*>(cinfo->err)->jump, 1);
    }

  private:
    static void OnMessage(j_common_ptr cinfo, int level) {
        if (level >= 0) {
            return;
        }
        auto* failure = reinterpret_cast<LibjpegFailure*>(cinfo->err);
        if (failure->warned == nullptr) {
            Fail(cinfo);
        }
        if (!*failure->warned) {
            cinfo->err->format_message(cinfo, failure->said);
        }
        *failure->warned = true;
    }
    static void Silent(j_common_ptr) {}
};

}  // namespace qvrs

#endif
