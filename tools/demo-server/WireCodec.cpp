#include "WireCodec.h"

#include <cerrno>
#include <cstring>

namespace rt::demo {

WireCodec::WireCodec(const QString &codePage)
{
    const QByteArray name = codePage.toLatin1();
    m_encoder = iconv_open(name.constData(), "UTF-8");
    m_decoder = iconv_open("UTF-8", name.constData());
}

WireCodec::~WireCodec()
{
    if (m_encoder != invalid())
        iconv_close(m_encoder);
    if (m_decoder != invalid())
        iconv_close(m_decoder);
}

namespace {

// Runs iconv over the whole input; on a byte sequence it cannot convert it
// writes `replacement` and skips one input unit (one UTF-8 character when
// encoding, one byte when decoding).
QByteArray convert(iconv_t cd, const QByteArray &in, const QByteArray &replacement, bool skipUtf8Char)
{
    QByteArray out;
    if (in.isEmpty())
        return out;
    out.resize(in.size() * 2 + 16);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    size_t used = 0;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (srcLeft > 0) {
        char *dst = out.data() + used;
        size_t dstLeft = size_t(out.size()) - used;
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = size_t(dst - out.data());
        if (rc != size_t(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL (a cut sequence at the end): replace and go on.
        size_t skip = 1;
        if (skipUtf8Char) {
            const auto lead = static_cast<unsigned char>(*src);
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (skip > srcLeft)
                skip = srcLeft;
        }
        src += skip;
        srcLeft -= skip;
        if (size_t(out.size()) - used < size_t(replacement.size()))
            out.resize(out.size() * 2 + replacement.size());
        memcpy(out.data() + used, replacement.constData(), size_t(replacement.size()));
        used += size_t(replacement.size());
    }
    out.resize(qsizetype(used));
    return out;
}

} // namespace

QByteArray WireCodec::encode(const QString &text) const
{
    if (m_encoder == invalid())
        return text.toLatin1();
    return convert(m_encoder, text.toUtf8(), QByteArrayLiteral("?"), true);
}

QString WireCodec::decode(const QByteArray &bytes) const
{
    if (m_decoder == invalid())
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(convert(m_decoder, bytes, QByteArrayLiteral("\xEF\xBF\xBD"), false));
}

} // namespace rt::demo
