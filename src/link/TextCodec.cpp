/*
 * Converts between the link's code page and Qt's Unicode text through two iconv descriptors, one
 * decoding into UTF-8 and one encoding from it, which open() opens together and close() releases
 * together. Decoding reads pure ASCII directly when the code page keeps ASCII; otherwise it looks
 * short inputs up in a set-associative cache before running convert(). Encoding goes through UTF-8
 * and then iconv. When no descriptors are open, both directions pass UTF-8 through unchanged.
 */
#include "link/TextCodec.h"

#include "util/AsciiBytes.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace rt {

namespace {

iconv_t handle(void *p) { return static_cast<iconv_t>(p); }
bool isOpen(void *p) { return p != nullptr; }
void *openIconv(const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    // iconv_open signals failure with (iconv_t)-1; that is mapped to nullptr so that isOpen() can
    // test the stored pointer.
    return cd == reinterpret_cast<iconv_t>(-1) ? nullptr : static_cast<void *>(cd);
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<uchar>(c) >= 0x80)
            return false;
    return true;
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

struct Invalid {
    QByteArrayView replacement;
    qsizetype skip;
};

// Runs one conversion to its end. At a sequence that cannot be converted, or
// an incomplete one at the end, onInvalid(rest) gives the replacement and how
// many input bytes it stands for, and the conversion goes on after them.
template <typename OnInvalid>
QByteArray convert(iconv_t cd, QByteArrayView input, qsizetype guess, OnInvalid onInvalid)
{
    // The guess is only a starting size; the floor of 16 gives iconv room even when the guess is
    // zero.
    QByteArray out(qMax<qsizetype>(guess, 16), Qt::Uninitialized);
    qsizetype used = 0;
    auto room = [&](qsizetype need) {
        if (out.size() - used < need)
            out.resize(qMax(out.size() * 2, used + need));
    };
    // Resets the shift state, so a stateful encoding starts fresh rather than where the previous
    // call left it.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(input.data());
    size_t srcLeft = size_t(input.size());
    while (srcLeft > 0) {
        char *dst = out.data() + used;
        size_t dstLeft = size_t(out.size() - used);
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        const int err = errno;
        // iconv advances dst even when it stops with an error, so output converted before the stop
        // is kept.
        used = dst - out.data();
        if (r != size_t(-1))
            continue;
        if (err == E2BIG) {
            // Doubles the buffer; resize may move it, so dst is taken again at the top of the
            // loop.
            room(out.size());
            continue;
        }
        // Any other error ends the conversion with what was converted so far.
        if (err != EILSEQ && err != EINVAL)
            break;
        const Invalid bad = onInvalid(QByteArrayView(src, qsizetype(srcLeft)));
        room(bad.replacement.size());
        memcpy(out.data() + used, bad.replacement.data(), size_t(bad.replacement.size()));
        used += bad.replacement.size();
        // At least one byte is skipped so the loop always advances, and at most srcLeft so src
        // never passes the end: a 4-byte lead with 2 bytes left skips 2.
        const size_t skip = size_t(qBound<qsizetype>(1, bad.skip, qsizetype(srcLeft)));
        src += skip;
        srcLeft -= skip;
        // A reset after the skip, so a half-read shift sequence does not colour the rest.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    while (true) {
        char *dst = out.data() + used;
        size_t dstLeft = size_t(out.size() - used);
        // With no input, iconv writes any closing shift sequence; this repeats while the buffer is
        // too small.
        const size_t r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        const int err = errno;
        used = dst - out.data();
        if (r == size_t(-1) && err == E2BIG) {
            room(out.size());
            continue;
        }
        break;
    }
    out.resize(used);
    return out;
}

// Length of the UTF-8 sequence that starts with lead.
qsizetype utf8Length(uchar lead)
{
    // For example, 0xC3 gives 2, 0xE3 gives 3, and continuation bytes 0x80 to 0xBF give 1.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

TextCodec::TextCodec(const QString &codePage)
{
    // If CP949 fails too, both descriptors stay null and the codec passes UTF-8 through.
    if (!open(codePage))
        open(QStringLiteral("CP949"));
}

TextCodec::~TextCodec() { close(); }

void TextCodec::close()
{
    if (isOpen(m_decoder))
        iconv_close(handle(m_decoder));
    if (isOpen(m_encoder))
        iconv_close(handle(m_encoder));
    m_decoder = m_encoder = nullptr;
    // Kept texts were decoded with the old code page, so they go with it.
    m_decoded.clear();
}

bool TextCodec::open(const QString &name)
{
    close();
    const QByteArray n = name.trimmed().toLatin1();
    if (n.isEmpty())
        return false;
    m_decoder = openIconv("UTF-8", n.constData());
    m_encoder = openIconv(n.constData(), "UTF-8");
    if (!isOpen(m_decoder) || !isOpen(m_encoder)) {
        close();
        return false;
    }
    m_name = name.trimmed();
    QByteArray ascii;
    for (int c = 1; c < 0x80; ++c)
        ascii += char(c);
    // Set false first so that the decode() and encode() below take the iconv path instead of the
    // shortcut being tested.
    m_asciiCompatible = false;
    m_asciiCompatible = decode(ascii) == QString::fromLatin1(ascii) &&
                        encode(QString::fromLatin1(ascii)) == ascii;
    return true;
}

const TextCodec::Decoded *TextCodec::findDecoded(QByteArrayView bytes, Decoded **free)
{
    *free = nullptr;
    // Empty inputs and inputs longer than a slot holds are neither looked up nor kept; *free stays
    // nullptr.
    if (bytes.isEmpty() || bytes.size() > MaxKeptBytes)
        return nullptr;
    if (m_decoded.empty())
        m_decoded.resize(DecodedSlots);
    // A set of slots per hash, so that a few names that meet in one set do
    // not push each other out on every report. The set is kept newest first
    // and the oldest goes on a miss.
    Decoded *const set = m_decoded.data() + (slotOf(bytes) & ~(SlotsPerSet - 1));
    for (size_t k = 0; k < SlotsPerSet; ++k)
        if (set[k].holds(bytes))
            return &set[k];
    // Each slot moves one place back and the last is dropped; the first still holds its old
    // contents until convertAndKeep() overwrites it.
    std::move_backward(set, set + SlotsPerSet - 1, set + SlotsPerSet);
    *free = set;
    return nullptr;
}

QString TextCodec::convertAndKeep(QByteArrayView bytes, Decoded *free)
{
    // About 1.5 output bytes per input byte plus 8: 10 input bytes give a guess of 23.
    const QByteArray utf8 = convert(handle(m_decoder), bytes, bytes.size() * 3 / 2 + 8, [](QByteArrayView) {
        // Each invalid byte becomes U+FFFD, and only that byte is skipped.
        return Invalid{"\xEF\xBF\xBD", 1};
    });
    QString text = QString::fromUtf8(utf8);
    // A text that is too long leaves the slot marked empty, so the copy that move_backward left
    // behind is not found twice.
    if (free && text.size() <= MaxKeptUnits) {
        free->size = quint8(bytes.size());
        free->units = quint8(text.size());
        memcpy(free->bytes, bytes.data(), size_t(bytes.size()));
        memcpy(free->text, text.constData(), size_t(text.size()) * sizeof(char16_t));
    } else if (free) {
        free->size = 0;
    }
    return text;
}

QString TextCodec::decode(QByteArrayView bytes)
{
    if (m_asciiCompatible && isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (!isOpen(m_decoder))
        return QString::fromUtf8(bytes);
    Decoded *free = nullptr;
    if (const Decoded *kept = findDecoded(bytes, &free))
        return kept->view().toString();
    return convertAndKeep(bytes, free);
}

namespace {
// Writes text over into, in into's own memory when it holds that alone.
void overwrite(QString &into, QStringView text)
{
    // resize() detaches a shared string, so other holders are never changed.
    into.resize(text.size());
    memcpy(into.data(), text.data(), size_t(text.size()) * sizeof(QChar));
}
} // namespace

void TextCodec::decode(QByteArrayView bytes, QString &into)
{
    // Widening each byte to a char16_t is Latin-1 decoding; resize keeps into's memory.
    if (m_asciiCompatible && IsAsciiBytes(bytes)) {
        into.resize(bytes.size());
        char16_t *out = reinterpret_cast<char16_t *>(into.data());
        for (qsizetype i = 0; i < bytes.size(); ++i)
            out[i] = static_cast<uchar>(bytes[i]);
        return;
    }
    if (!isOpen(m_decoder)) {
        into = QString::fromUtf8(bytes);
        return;
    }
    Decoded *free = nullptr;
    if (const Decoded *kept = findDecoded(bytes, &free))
        overwrite(into, kept->view());
    else
        into = convertAndKeep(bytes, free);
}

QByteArray TextCodec::encode(QStringView text)
{
    if (m_asciiCompatible && isAscii(text))
        return text.toLatin1();
    const QByteArray utf8 = text.toUtf8();
    if (!isOpen(m_encoder))
        return utf8;
    return convert(handle(m_encoder), utf8, utf8.size() + 8, [](QByteArrayView rest) {
        // "?" replaces the whole UTF-8 sequence, whose length comes from the lead byte: 0xE3 skips
        // 3 bytes.
        return Invalid{"?", utf8Length(static_cast<uchar>(rest.front()))};
    });
}

} // namespace rt
