#include "staff/StaffSearch.h"

#include "staff/StaffGridModel.h"

namespace rt {

namespace {

constexpr char16_t kFirstSyllable = 0xAC00;
constexpr char16_t kLastSyllable = 0xD7A3;
// The nineteen initial consonants in syllable order, as compatibility jamo.
constexpr char16_t kInitials[19] = {0x3131, 0x3132, 0x3134, 0x3137, 0x3138, 0x3139, 0x3141,
                                    0x3142, 0x3143, 0x3145, 0x3146, 0x3147, 0x3148, 0x3149,
                                    0x314A, 0x314B, 0x314C, 0x314D, 0x314E};

bool isInitialJamo(char16_t c)
{
    for (char16_t j : kInitials)
        if (j == c)
            return true;
    return false;
}

QString digitsOf(QStringView text)
{
    QString out;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out;
}

} // namespace

char16_t InitialConsonant(char16_t c)
{
    if (c < kFirstSyllable || c > kLastSyllable)
        return c;
    return kInitials[(c - kFirstSyllable) / 588];
}

namespace {
char16_t folded(char16_t c) { return char16_t(QChar::toCaseFolded(char32_t(c))); }
} // namespace

StaffQuery::StaffQuery(const QString &text) : m_text(QStringView(text).trimmed().left(MaxChars).toString())
{
    if (m_text.isEmpty())
        return;
    m_last = quint64(1) << (m_text.size() - 1);
    for (qsizetype i = 0; i < m_text.size(); ++i) {
        const char16_t q = m_text[i].unicode();
        const quint64 bit = quint64(1) << i;
        // An initial consonant finds itself and every syllable it begins;
        // anything else finds itself in any case.
        if (isInitialJamo(q))
            m_jamo[q - kFirstJamo] |= bit;
        else
            slotFor(folded(q)) |= bit;
    }
    m_phoneChars = true;
    for (QChar c : std::as_const(m_text))
        m_phoneChars = m_phoneChars && ((c >= u'0' && c <= u'9') || c == u'-' || c == u' ');
    m_digits = digitsOf(m_text);
}

quint64 &StaffQuery::slotFor(char16_t f)
{
    if (f < m_ascii.size())
        return m_ascii[f];
    m_hasOthers = true;
    for (size_t i = (f * 0x9E3779B1u) >> 25;; i = (i + 1) % kSlots) {
        if (m_keys[i] == 0)
            m_keys[i] = f;
        if (m_keys[i] == f)
            return m_masks[i];
    }
}

quint64 StaffQuery::placesOf(char16_t c) const
{
    // Letters and syllables, nearly every character of a name, go the short
    // ways: ASCII folds by itself, and a syllable folds to itself.
    if (c < 0x80)
        return m_ascii[c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c];
    quint64 places = 0;
    char16_t f = c;
    if (c >= kFirstSyllable && c <= kLastSyllable) {
        places = m_jamo[InitialConsonant(c) - kFirstJamo];
    } else {
        if (c >= kFirstJamo && c < kFirstJamo + kJamoCount)
            places = m_jamo[c - kFirstJamo];
        f = folded(c);
        if (f < m_ascii.size())
            return places | m_ascii[f];
    }
    if (!m_hasOthers)
        return places;
    // The slots hold at most MaxChars keys of kSlots, so a free one ends the look.
    for (size_t i = (f * 0x9E3779B1u) >> 25;; i = (i + 1) % kSlots) {
        if (m_keys[i] == f)
            return places | m_masks[i];
        if (m_keys[i] == 0)
            return places;
    }
}

bool StaffQuery::nameMatches(QStringView name) const
{
    // Bit i of reached: the text's first i + 1 characters end here.
    quint64 reached = 0;
    for (QChar c : name.left(MaxChars)) {
        reached = ((reached << 1) | 1) & placesOf(c.unicode());
        if (reached & m_last)
            return true;
    }
    return false;
}

bool StaffQuery::matches(QStringView name, QStringView phone) const
{
    if (m_text.isEmpty())
        return true;
    if (nameMatches(name) || phone.contains(m_text))
        return true;
    // Digits typed with or without the phone's dashes or blanks.
    return m_phoneChars && !m_digits.isEmpty() && digitsOf(phone).contains(m_digits);
}

bool StaffSearchMatches(const QString &query, const QString &name, const QString &phone)
{
    return StaffQuery(query).matches(name, phone);
}

StaffFilterModel::StaffFilterModel(QObject *parent) : NameOrderProxy(parent)
{
    // Names and phones change only when the grid is rebuilt, which filters
    // anew anyway; the ages' change once a second must not filter every row.
    setDynamicSortFilter(false);
}

void StaffFilterModel::SetQuery(const QString &query)
{
    const QString kept = query.left(StaffQuery::MaxChars);
    if (kept == m_query)
        return;
    m_query = kept;
    m_compiled = StaffQuery(kept);
    invalidateFilter();
}

bool StaffFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const auto *grid = qobject_cast<const StaffGridModel *>(sourceModel());
    if (!grid || sourceRow < grid->FixedRows())
        return false;
    const StaffGridModel::Row *row = grid->RowAt(sourceRow);
    if (!row)
        return false;
    if (m_compiled.isEmpty())
        return true;
    return !(*row)[2].isEmpty() && m_compiled.matches((*row)[1], (*row)[2]);
}

} // namespace rt
