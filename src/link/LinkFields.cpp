#include "link/LinkFields.h"

#include "link/LinkFraming.h"

namespace rt {

LinkFields FieldDecoder::decode(QByteArrayView payload)
{
    // Cut first, decoded after: in the link's code page no character holds
    // the byte "|", and a bad byte stays inside its own field.
    const ByteFields cut = SplitFields(payload, '|');
    if (m_kept.size() < qMin(cut.size(), KeptFields))
        m_kept.resize(qMin(cut.size(), KeptFields));
    LinkFields fields;
    for (qsizetype k = 0; k < cut.size(); ++k)
        fields.append(decodeField(k, cut[k]));
    return fields;
}

QString FieldDecoder::decodeField(qsizetype k, QByteArrayView bytes)
{
    if (k >= KeptFields || bytes.size() > KeptFieldBytes)
        return m_codec.decode(bytes);
    if (m_kept.size() <= k)
        m_kept.resize(k + 1);
    m_codec.decode(bytes, m_kept[k]);
    return m_kept[k];
}

} // namespace rt
