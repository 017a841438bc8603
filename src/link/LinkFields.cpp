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
    for (qsizetype k = 0; k < cut.size(); ++k) {
        if (k < KeptFields && cut[k].size() <= KeptFieldBytes) {
            m_codec.decode(cut[k], m_kept[k]);
            fields.append(m_kept[k]);
        } else {
            fields.append(m_codec.decode(cut[k]));
        }
    }
    return fields;
}

} // namespace rt
