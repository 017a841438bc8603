#pragma once

#include "util/NameOrder.h"

#include <QSortFilterProxyModel>
#include <QString>

#include <array>
#include <cstdint>

namespace rt {

// A search text made ready to test many riders against it: a part of the
// name (letters in any case), a run of the phone's digits, or a run of the
// name written by its Korean initial consonants, each of which may also be a
// whole syllable ("ㄱㅊㅅ" and "김ㅊ" both find "김철수"). Blanks around the
// text do not count; an empty text finds everyone.
//
// The text counts up to MaxChars characters and a name up to its first
// MaxChars: a pasted page of text or a name of thousands of characters must
// not hold the list. A name is read once, left to right, whatever the text
// (one bit per character of the text, shifted along the name), so the
// cost of a search grows with the names and never with the text times the
// names.
class StaffQuery {
public:
    static constexpr qsizetype MaxChars = 64;

    explicit StaffQuery(const QString &text = QString());

    bool isEmpty() const { return m_text.isEmpty(); }
    // The text as searched: blanks around it gone, cut to MaxChars.
    const QString &text() const { return m_text; }
    bool matches(QStringView name, QStringView phone) const;

private:
    static constexpr char16_t kFirstJamo = 0x3131;
    static constexpr int kJamoCount = 0x314E - 0x3131 + 1;
    static constexpr int kSlots = 128; // for at most MaxChars other characters

    bool nameMatches(QStringView name) const;
    // The places of the text that the name's character c matches, as bits.
    quint64 placesOf(char16_t c) const;
    quint64 &slotFor(char16_t folded);

    QString m_text;
    quint64 m_last = 0;                       // the bit of the text's last character
    std::array<quint64, 128> m_ascii{};       // by case-folded ASCII character
    std::array<quint64, kJamoCount> m_jamo{}; // initial consonants, by jamo
    std::array<char16_t, kSlots> m_keys{};    // other case-folded characters (0: free)
    std::array<quint64, kSlots> m_masks{};
    bool m_hasOthers = false;  // any key in m_keys
    bool m_phoneChars = false; // only digits, dashes and blanks
    QString m_digits;
};

// One search of StaffQuery.
bool StaffSearchMatches(const QString &query, const QString &name, const QString &phone);

// The initial consonant of a Hangul syllable as a compatibility jamo
// (U+3131...), or the character itself when it is no syllable.
char16_t InitialConsonant(char16_t c);

// The staff grid as the list shows it: the data rows that the search text
// finds. Row 0 of the grid (its captions) is left out, since the list shows
// it as a header that stays in view. Rows are filtered again when the grid
// is rebuilt or the text changes, not when ages move on.
class StaffFilterModel : public NameOrderProxy {
    Q_OBJECT
public:
    explicit StaffFilterModel(QObject *parent = nullptr);
    // Takes the first StaffQuery::MaxChars characters of query.
    void SetQuery(const QString &query);
    QString Query() const { return m_query; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_query;
    StaffQuery m_compiled;
};

} // namespace rt
