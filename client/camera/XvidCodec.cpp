/*
 * Sets up the xvidcore library with one encoder and one decoder and releases them again. open()
 * goes through global initialisation, encoder and decoder in that order and stores each handle as
 * soon as it exists. A failure at any step can therefore go through close(), which destroys
 * whatever was already made.
 */
#include "XvidCodec.h"

#include <xvid.h>

namespace {

// The interface version the window was written against; the library accepts older callers.
constexpr int CallerVersion = XVID_MAKE_VERSION(1, 1, 0);

} // namespace

XvidCodec::~XvidCodec()
{
    close();
}

bool XvidCodec::open(QString *error)
{
    // Handles from an earlier open() would otherwise be overwritten and never destroyed.
    close();
    auto fail = [&](const QString &what, int code) {
        close();
        if (error)
            *error = QStringLiteral("xvidcore: %1 failed (%2)").arg(what).arg(code);
        return false;
    };

    xvid_gbl_init_t init{};
    init.version = CallerVersion;
    init.cpu_flags = 0;
    init.debug = 0;
    int rc = xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("initialisation"), rc);

    xvid_enc_create_t enc{};
    enc.version = CallerVersion;
    enc.profile = XVID_PROFILE_AS_L4;   // 0xF4
    enc.width = Width;
    enc.height = Height;
    enc.global = XVID_GLOBAL_PACKED;    // 1
    enc.fincr = 1;
    // The frame rate is fbase / fincr, here 3 / 1 = 3 frames per second.
    enc.fbase = 3;
    enc.max_bframes = 0;
    rc = xvid_encore(nullptr, XVID_ENC_CREATE, &enc, nullptr);
    if (rc < 0 || !enc.handle)
        return fail(QStringLiteral("encoder"), rc);
    m_encoder = enc.handle;

    xvid_dec_create_t dec{};
    dec.version = CallerVersion;
    dec.width = Width;
    dec.height = Height;
    rc = xvid_decore(nullptr, XVID_DEC_CREATE, &dec, nullptr);
    if (rc < 0 || !dec.handle)
        return fail(QStringLiteral("decoder"), rc);
    m_decoder = dec.handle;
    return true;
}

void XvidCodec::close()
{
    if (m_encoder)
        xvid_encore(m_encoder, XVID_ENC_DESTROY, nullptr, nullptr);
    if (m_decoder)
        xvid_decore(m_decoder, XVID_DEC_DESTROY, nullptr, nullptr);
    // Clearing the handles lets close() run again, as it does from the destructor, without
    // destroying anything twice.
    m_encoder = nullptr;
    m_decoder = nullptr;
}
