#include "util/NameOrder.h"

#include <QCollator>

namespace rt {

bool NameLess(const QString &a, const QString &b)
{
    // Lists are sorted on the UI thread only; one collator serves them all.
    static const QCollator collator = [] {
        QCollator c{QLocale(QLocale::Korean, QLocale::SouthKorea)};
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int order = collator.compare(a, b);
    // Names the collator holds equal still keep one order between them.
    return order != 0 ? order < 0 : a < b;
}

bool NameOrderProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant a = left.data(sortRole());
    const QVariant b = right.data(sortRole());
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return NameLess(a.toString(), b.toString());
    return QSortFilterProxyModel::lessThan(left, right);
}

} // namespace rt
