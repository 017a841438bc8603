#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

#include <cstring>
#include <vector>

namespace rt {

// The code page of the tracking link (CP949 unless site.ini says otherwise),
// converted with iconv. Inside the monitor all text is Unicode. Invalid bytes
// become U+FFFD, one for each byte, so a bad byte never swallows the next
// character; a character the code page cannot hold is sent as "?".
class TextCodec {
public:
    // An unknown code page name falls back to CP949, the peer's own.
    explicit TextCodec(const QString &codePage = QStringLiteral("CP949"));
    ~TextCodec();
    TextCodec(const TextCodec &) = delete;
    TextCodec &operator=(const TextCodec &) = delete;

    QString decode(QByteArrayView bytes);
    // The same, written over into: a text that into alone holds keeps its
    // memory, so decoding into the same text again and again allocates
    // nothing once it is large enough. A text shared with others is
    // replaced, never changed under them.
    void decode(QByteArrayView bytes, QString &into);
    QByteArray encode(QStringView text);

    // Whether the code page keeps ASCII as it is: then decode() of plain
    // ASCII bytes is those bytes read as Latin-1.
    bool keepsAscii() const { return m_asciiCompatible; }

    // The name in use, after any fallback.
    QString codePage() const { return m_name; }

private:
    bool open(const QString &name);
    void close();

    QString m_name;
    void *m_decoder = nullptr; // iconv_t
    void *m_encoder = nullptr;
    // ASCII stays ASCII both ways, so pure ASCII text needs no conversion.
    bool m_asciiCompatible = false;

    // Each rider reports the same name over and over; its text is converted
    // once and then kept. A slot chosen by the bytes' hash keeps the last
    // text converted there, so memory stays bounded whatever arrives. The
    // bytes and the text are held in the slot, which fills one cache line,
    // so that a look-up touches one line of memory; names longer than a
    // slot holds are converted each time.
    static constexpr qsizetype MaxKeptBytes = 20;
    static constexpr size_t DecodedSlots = 4096;
    static constexpr size_t SlotsPerSet = 4;
    static_assert(DecodedSlots % SlotsPerSet == 0);
    static constexpr qsizetype MaxKeptUnits = 20;
    struct alignas(64) Decoded {
        quint8 size = 0; // of bytes; 0 for an empty slot
        quint8 units = 0;
        char bytes[MaxKeptBytes];
        char16_t text[MaxKeptUnits];
        bool holds(QByteArrayView b) const
        {
            return size == b.size() && memcmp(bytes, b.data(), size_t(size)) == 0;
        }
        QStringView view() const { return QStringView(text, units); }
    };
    static_assert(sizeof(Decoded) == 64, "a slot fills one cache line");
    static_assert(MaxKeptBytes <= 255 && MaxKeptUnits <= 255, "sizes are kept in a byte");
    // The slot that holds bytes; otherwise nullptr, with *free set to the
    // slot that is to keep them (nullptr when they are not to be kept).
    const Decoded *findDecoded(QByteArrayView bytes, Decoded **free);
    // FNV-1a: names are a few bytes, for which it costs a fraction of the
    // general hash; a poor spread would only cost conversions.
    static size_t slotOf(QByteArrayView bytes)
    {
        quint64 h = 0xcbf29ce484222325ULL;
        for (const char c : bytes)
            h = (h ^ static_cast<uchar>(c)) * 0x100000001b3ULL;
        return size_t((h ^ (h >> 32)) % DecodedSlots); // the high bits mix the most
    }
    // The text of bytes, converted; kept in free when there is one and the
    // text fits.
    QString convertAndKeep(QByteArrayView bytes, Decoded *free);
    std::vector<Decoded> m_decoded;
};

} // namespace rt
