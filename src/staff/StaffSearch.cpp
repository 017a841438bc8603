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

// One character of the search text against one of the name.
bool charMatches(char16_t q, char16_t n)
{
    if (q == n)
        return true;
    if (isInitialJamo(q))
        return InitialConsonant(n) == q;
    return QChar::toCaseFolded(char32_t(q)) == QChar::toCaseFolded(char32_t(n));
}

bool nameMatches(QStringView query, QStringView name)
{
    const qsizetype q = query.size();
    for (qsizetype start = 0; start + q <= name.size(); ++start) {
        qsizetype i = 0;
        while (i < q && charMatches(query[i].unicode(), name[start + i].unicode()))
            ++i;
        if (i == q)
            return true;
    }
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

bool StaffSearchMatches(const QString &query, const QString &name, const QString &phone)
{
    const QStringView q = QStringView(query).trimmed();
    if (q.isEmpty())
        return true;
    if (nameMatches(q, name) || phone.contains(q))
        return true;
    // Digits typed with or without the phone's dashes or blanks.
    bool onlyPhoneChars = true;
    for (QChar c : q)
        onlyPhoneChars = onlyPhoneChars && ((c >= u'0' && c <= u'9') || c == u'-' || c == u' ');
    const QString digits = digitsOf(q);
    return onlyPhoneChars && !digits.isEmpty() && digitsOf(phone).contains(digits);
}

StaffFilterModel::StaffFilterModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // Names and phones change only when the grid is rebuilt, which filters
    // anew anyway; the ages' change once a second must not filter every row.
    setDynamicSortFilter(false);
}

void StaffFilterModel::SetQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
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
    if (QStringView(m_query).trimmed().isEmpty())
        return true;
    return !(*row)[2].isEmpty() && StaffSearchMatches(m_query, (*row)[1], (*row)[2]);
}

} // namespace rt
