#pragma once

#include <QByteArray>
#include <QString>

#include <iconv.h>

namespace rt::demo {

// Converts between Unicode and the code page of the tracking link (CP949 on
// the monitors we talk to). A character the code page lacks is sent as '?',
// and an undecodable byte reads as U+FFFD, so a bad name never stops a line.
class WireCodec {
public:
    explicit WireCodec(const QString &codePage);
    ~WireCodec();
    WireCodec(const WireCodec &) = delete;
    WireCodec &operator=(const WireCodec &) = delete;

    bool isValid() const { return m_encoder != invalid() && m_decoder != invalid(); }
    QByteArray encode(const QString &text) const;
    QString decode(const QByteArray &bytes) const;

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t m_encoder = invalid();
    iconv_t m_decoder = invalid();
};

} // namespace rt::demo
