#pragma once

// Shared text, number, message and date helpers. They keep no state, return
// new values and never change their arguments. One header for the callers;
// the helpers themselves live beside it in a file per concern.

#include "util/EchoSurface.h"
#include "util/MessageSink.h"
#include "util/NumberText.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

class QObject;

namespace rt {

// Leading and trailing characters at or below the space character removed.
QString Trim(QStringView text);
// The same, sharing the text when there is nothing to remove.
QString Trim(const QString &text);
// The same for a text that is no longer needed: handed on as it is when
// there is nothing to trim, without touching its reference count.
QString Trim(QString &&text);

QString FileVersionText(const QString &fileName);
QStringList SplitText(QStringView text, QStringView delimiter);
int ShowMessageKind(MessageSink &sink, const QString &caption, int kind, const QString &text);
// ShowMessageKind's box, opened without waiting (MessageSink::open); done
// gets the answer. An unknown kind shows nothing and answers IDNONE at once.
void OpenMessageKind(MessageSink &sink, const QString &caption, int kind, const QString &text,
                     std::function<void(int)> done);
// A message box for a form: with echo, the text also goes to the form's
// status bar; the box takes the caption of the form's active page. A null
// form stands for one with neither. An unknown kind shows nothing.
int ShowFormMessage(MessageSink &sink, EchoSurface *form, int kind, const QString &text, bool echo);
// The text of the named property of the first object of the class among
// form's children (or of the sub-property of the object it refers to);
// empty when any of them is missing.
QString FindComponentText(const QObject *form, const QString &className, const QString &property,
                          const QString &subProperty);
QString TrimRightChar(QStringView text, QChar ch);
QString TrimLeftChar(QStringView text, QChar ch);
QString CleanDecimalText(QStringView text);
QString IntegerPartText(QStringView text);
QString DigitsOnly(QStringView text);
QString IntegerTextOr(QStringView text, const QString &fallback);
QString DecimalTextOr(QStringView text, const QString &fallback);
QString FormatThousands(QStringView text, const QLocale &locale = QLocale());
QString ItemKey(QStringView text, QChar separator);
// TextToInt and the integer reader behind it: util/NumberText.h.
QString ReplaceAll(const QString &text, const QString &search, const QString &replacement);
QString DateTimeText(const QDateTime &at);

} // namespace rt
