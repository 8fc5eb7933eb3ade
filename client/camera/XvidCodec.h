#pragma once

#include <QString>

// The MPEG-4 codec the camera window sets up beside its preview: the library initialised, an
// encoder and a decoder of 320 x 240. Nothing encodes or decodes with them; a failure here only
// means the preview is not started. Both instances are destroyed with the object.
class XvidCodec
{
public:
    static constexpr int Width = 320;
    static constexpr int Height = 240;

    XvidCodec() = default;
    ~XvidCodec();
    XvidCodec(const XvidCodec &) = delete;
    XvidCodec &operator=(const XvidCodec &) = delete;

    bool open(QString *error = nullptr);
    void close();
    bool isOpen() const { return m_encoder && m_decoder; }

private:
    void *m_encoder = nullptr;
    void *m_decoder = nullptr;
};
