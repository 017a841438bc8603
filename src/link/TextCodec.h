#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
    QByteArray encode(QStringView text);

    // Whether decode(bytes) is bytes read as Latin-1: plain ASCII in a code
    // page that keeps ASCII as it is.
    bool passesThrough(QByteArrayView bytes) const;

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
    // once and then shared. A slot chosen by the bytes' hash keeps the last
    // text converted there, so memory stays bounded whatever arrives.
    // The bytes are held in the slot, which fills one cache line, so that a
    // look-up touches one line of memory.
    static constexpr qsizetype MaxDecodedKeptBytes = 39;
    struct alignas(64) Decoded {
        QString text;
        quint8 size = 0; // of bytes; 0 for an empty slot
        char bytes[MaxDecodedKeptBytes];
        bool holds(QByteArrayView b) const
        {
            return size == b.size() && memcmp(bytes, b.data(), size_t(size)) == 0;
        }
    };
    static constexpr size_t DecodedSlots = 4096;
    std::vector<Decoded> m_decoded;
};

} // namespace rt
