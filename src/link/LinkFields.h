#pragma once

#include "link/TextCodec.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

namespace rt {

// The decoded fields of one payload; a report's fit without a heap allocation.
using LinkFields = QVarLengthArray<QString, 8>;

// Cuts a received payload into its fields and decodes them in the link's code
// page. The texts it gives share memory with texts the decoder keeps for the
// next payload, so that a stream of reports is decoded without allocating.
// Sharing is Qt's own: a text still held anywhere when the next payload
// comes keeps its content, and the decoder takes fresh memory for that field.
class FieldDecoder {
public:
    // Fields reuse memory only as far as a report needs: the first few, and
    // none longer than a name or a coordinate ever is.
    static constexpr qsizetype KeptFields = 8;
    static constexpr qsizetype KeptFieldBytes = 256;

    explicit FieldDecoder(TextCodec &codec) : m_codec(codec) {}
    FieldDecoder(const FieldDecoder &) = delete;
    FieldDecoder &operator=(const FieldDecoder &) = delete;

    LinkFields decode(QByteArrayView payload);
    // Field k of a payload alone, decoded as decode() does it.
    QString decodeField(qsizetype k, QByteArrayView bytes);
    // Whether bytes read as themselves in the link's code page: ASCII in a
    // code page that keeps it.
    bool readsAsLatin1(QByteArrayView bytes) const;

private:
    TextCodec &m_codec;
    QVarLengthArray<QString, KeptFields> m_kept;
};

// One field of a payload as a handler reads it: bytes that read as
// themselves stay the bytes they came as, which the store and the page take
// without a conversion; any other field is decoded. It views the payload it
// was cut from, so it is made in the handler's own scope and stays there: it
// can be neither copied nor moved, nor made from an array about to go away.
class PayloadField {
public:
    PayloadField(FieldDecoder &decoder, qsizetype k, QByteArrayView bytes);
    PayloadField(FieldDecoder &decoder, qsizetype k, QByteArray &&bytes) = delete;
    PayloadField(const PayloadField &) = delete;
    PayloadField &operator=(const PayloadField &) = delete;

    QAnyStringView text() const &
    {
        return m_asBytes ? QAnyStringView(QLatin1StringView(m_bytes)) : QAnyStringView(m_decoded);
    }
    QAnyStringView text() const && = delete;

private:
    QByteArrayView m_bytes;
    bool m_asBytes;
    QString m_decoded;
};

} // namespace rt
