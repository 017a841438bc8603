#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace rt {

// Names as people read them: in Korean order, a run of digits as a number,
// so that "강동현2" comes before "강동현19".
bool NameLess(const QString &a, const QString &b);

// A sorting proxy that orders texts by NameLess and everything else (times,
// distances) as QSortFilterProxyModel does.
class NameOrderProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

} // namespace rt
