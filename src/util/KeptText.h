#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QString>

namespace rt {

// A report costs the user-interface thread a look-up of its phone and a
// comparison of its name, so both are kept to a few instructions for texts
// as the link hands them over: bytes that read as themselves, or UTF-16.

// The text's last eight units, a byte of each, mixed into one number: read
// at once from bytes, and the same number for the same text in UTF-16.
// Phones differ in their last digits, which this keeps.
quint32 ShortTextHash(QAnyStringView text);

// A text kept to be compared with the same text as it comes again.
struct KeptText {
    QString text;
    QByteArray latin1; // the same as bytes, when every unit fits one
    bool fitsLatin1 = false;
    void set(QAnyStringView from);
    bool same(QAnyStringView other) const;
};

} // namespace rt
