#pragma once

#include "link/TextCodec.h"
#include "util/AsciiBytes.h"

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
    bool readsAsLatin1(QByteArrayView bytes) const { return m_codec.keepsAscii() && IsAsciiBytes(bytes); }

private:
    TextCodec &m_codec;
    QVarLengthArray<QString, KeptFields> m_kept;
};

} // namespace rt
