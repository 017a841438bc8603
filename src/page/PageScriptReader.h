#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Reading page statements back, beside the builders that write them: the
// bridge decides with it which statements may share a script, and what the
// builders write can be read back to the very values they were given.
//
// The reader takes only what it can vouch for: a literal on one line, its
// escapes those of a JavaScript string literal except \u{...} and a
// backslash before a line feed or carriage return. Anything else is not
// read, so that a statement it cannot vouch for is never taken for a plain
// call.
namespace rt::PageScript {

// The value of the string literal that starts at text[at] with its quote,
// ' or ", as the page's engine reads it (legacy octal escapes included);
// at is then just past the closing quote. nullopt when no complete literal
// of the kind above starts there.
std::optional<QString> ReadStringLiteral(QStringView text, qsizetype &at);

// A name the page can be asked about: an ASCII letter, _ or $, followed by
// those or digits.
bool IsPlainName(QStringView name);

// True for statements shaped like `name( 'a', "b" );`: a dotted name called
// with string literals only, blanks and tabs between the parts, at most one
// closing semicolon. Such a statement can neither fail to parse nor reach
// past a try/catch put around it.
bool IsPlainCall(QStringView statement);

// What a statement calls, in the two shapes the builders write: a plain call
// as above, or one asked for first, "if(typeof f==='function')f(...)" with
// the plain call of the same f after the question.
struct Call {
    QString function;
    QStringList arguments;
    bool askedFirst = false;
};
std::optional<Call> ReadCall(QStringView statement);

} // namespace rt::PageScript
