#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace rt {

// Whether the search text finds a rider: a part of the name (letters in any
// case), a run of the phone's digits, or a run of the name written by its
// Korean initial consonants, each of which may also be a whole syllable
// ("ㄱㅊㅅ" and "김ㅊ" both find "김철수"). Blanks around the text do not
// count; an empty text finds everyone.
bool StaffSearchMatches(const QString &query, const QString &name, const QString &phone);

// The initial consonant of a Hangul syllable as a compatibility jamo
// (U+3131...), or the character itself when it is no syllable.
char16_t InitialConsonant(char16_t c);

// The staff grid as the list shows it: the data rows that the search text
// finds. Row 0 of the grid (its captions) is left out, since the list shows
// it as a header that stays in view. Rows are filtered again when the grid
// is rebuilt or the text changes, not when ages move on.
class StaffFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit StaffFilterModel(QObject *parent = nullptr);
    void SetQuery(const QString &query);
    QString Query() const { return m_query; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_query;
};

} // namespace rt
