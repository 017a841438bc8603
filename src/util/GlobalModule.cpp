/*
 * Implements the helpers declared in GlobalModule.h. The number-text helpers build on each other.
 * CleanDecimalText keeps a leading minus, the digits and the points. IntegerPartText cuts at the
 * point, and DigitsOnly and the "Or" variants turn an empty result into a fallback.
 * FormatThousands combines these helpers. The message helpers map a numeric kind to an icon and
 * buttons through setKind and hand a MessageRequest to a MessageSink. An unknown kind shows
 * nothing and gives IDNONE.
 */
#include "util/GlobalModule.h"

#include <QMetaProperty>
#include <QObject>
#include <QVariant>

namespace rt {

namespace {
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
} // namespace

QString Trim(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    // Any code unit at or below 0x20 counts, so tab, CR and LF go as well, but a non-breaking
    // space (0xA0) stays.
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.mid(b, e - b).toString();
}

namespace {
bool needsTrim(QStringView text)
{
    // Trim only removes from the ends, so checking the first and last characters is enough to know
    // whether a copy is needed.
    return !text.isEmpty() && (text.front().unicode() <= 0x20 || text.back().unicode() <= 0x20);
}
} // namespace

QString Trim(const QString &text) { return needsTrim(text) ? Trim(QStringView(text)) : text; }

QString Trim(QString &&text) { return needsTrim(text) ? Trim(QStringView(text)) : std::move(text); }

QStringList SplitText(QStringView text, QStringView delimiter)
{
    QStringList items;
    // With no delimiter, the whole text is one item, and an empty text gives no items.
    if (delimiter.isEmpty()) {
        if (!text.isEmpty())
            items << text.toString();
        return items;
    }
    QStringView rest = text;
    // For "a,,b," split on ",", this gives "a", "", "b". An empty middle piece is kept, but the
    // empty rest after the last delimiter is not.
    for (qsizetype at = rest.indexOf(delimiter); at >= 0; at = rest.indexOf(delimiter)) {
        items << rest.left(at).toString();
        rest = rest.mid(at + delimiter.size());
    }
    if (!rest.isEmpty())
        items << rest.toString();
    return items;
}

namespace {
// The icon and buttons of a message kind (1 information, 2 warning, 3 error,
// 4 question with OK and Cancel, 5 question with fifthButtons); false for
// any other kind.
bool setKind(MessageRequest &r, int kind, MessageButtons fifthButtons)
{
    switch (kind) {
    case 1: r.icon = MessageIcon::Information; return true;
    case 2: r.icon = MessageIcon::Warning; return true;
    case 3: r.icon = MessageIcon::Error; return true;
    case 4:
        r.icon = MessageIcon::Question;
        r.buttons = MessageButtons::OkCancel;
        return true;
    case 5:
        r.icon = MessageIcon::Question;
        r.buttons = fifthButtons;
        return true;
    default: return false;
    }
}
} // namespace

int ShowMessageKind(MessageSink &sink, const QString &caption, int kind, const QString &text)
{
    // The buttons stay Ok unless the kind is 4 or 5.
    MessageRequest r{caption, text, MessageIcon::None, MessageButtons::Ok};
    // Kind 5 asks Yes/No here, whereas ShowFormMessage asks Yes/No/Cancel.
    if (!setKind(r, kind, MessageButtons::YesNo))
        return IDNONE;
    return sink.show(r);
}

void OpenMessageKind(MessageSink &sink, const QString &caption, int kind, const QString &text,
                     std::function<void(int)> done)
{
    MessageRequest r{caption, text, MessageIcon::None, MessageButtons::Ok};
    if (!setKind(r, kind, MessageButtons::YesNo)) {
        // The answer comes at once, before this function returns.
        if (done)
            done(IDNONE);
        return;
    }
    sink.open(r, std::move(done));
}

QString FindComponentText(const QObject *form, const QString &className, const QString &property,
                          const QString &subProperty)
{
    if (!form)
        return {};
    const auto children = form->findChildren<QObject *>();
    for (const QObject *child : children) {
        if (QString::fromLatin1(child->metaObject()->className()) != className)
            continue;
        // The search ends at the first object of the class, found or not.
        const QByteArray name = property.toUtf8();
        if (child->metaObject()->indexOfProperty(name.constData()) < 0)
            return {};
        const QVariant value = child->property(name.constData());
        if (subProperty.isEmpty())
            return value.toString();
        const auto *object = value.value<QObject *>();
        if (!object)
            return {};
        const QByteArray sub = subProperty.toUtf8();
        if (object->metaObject()->indexOfProperty(sub.constData()) < 0)
            return {};
        return object->property(sub.constData()).toString();
    }
    return {};
}

int ShowFormMessage(MessageSink &sink, QObject *form, int kind, const QString &text, bool echo)
{
    // The caption is filled in from the form's tab widget below.
    MessageRequest r{{}, text, MessageIcon::None, MessageButtons::Ok};
    if (!setKind(r, kind, MessageButtons::YesNoCancel))
        return IDNONE;
    if (echo && form) {
        // The echo goes to the second panel of the form's first status bar.
        const auto children = form->findChildren<QObject *>();
        for (QObject *child : children) {
            if (qstrcmp(child->metaObject()->className(), "QStatusBar") != 0)
                continue;
            QObjectList panels;
            // Panels are the status bar's descendants that have a "text" property, in findChildren
            // order. With fewer than two, nothing is echoed.
            for (QObject *panel : child->findChildren<QObject *>())
                if (panel->metaObject()->indexOfProperty("text") >= 0)
                    panels << panel;
            if (panels.size() > 1)
                panels[1]->setProperty("text", text);
            break;
        }
    }
    // The caption is the window title of the current tab page. It stays empty when there is no
    // QTabWidget or no current page.
    r.caption = FindComponentText(form, QStringLiteral("QTabWidget"), QStringLiteral("currentWidget"),
                                  QStringLiteral("windowTitle"));
    return sink.show(r);
}

QString TrimRightChar(QStringView text, QChar ch)
{
    qsizetype e = text.size();
    while (e > 0 && text[e - 1] == ch)
        --e;
    return text.left(e).toString();
}

QString TrimLeftChar(QStringView text, QChar ch)
{
    qsizetype b = 0;
    while (b < text.size() && text[b] == ch)
        ++b;
    return text.mid(b).toString();
}

QString CleanDecimalText(QStringView text)
{
    const QString t = Trim(text);
    if (t.isEmpty())
        return {};
    QString out;
    out.reserve(t.size());
    // A minus is kept only as the first character after trimming. For example, " -12a.5 " becomes
    // "-12.5", while "1-2" becomes "12".
    if (t.front() == u'-')
        out += u'-';
    int points = 0;
    for (QChar c : t) {
        if (isDigit(c)) {
            out += c;
        } else if (c == u'.') {
            out += c;
            ++points;
        }
    }
    // Text with no digit around a single point is rejected, and so is text with two or more
    // points: "1.2.3" gives an empty result.
    if (out == u"." || out == u"-." || points > 1)
        return {};
    return out;
}

QString IntegerPartText(QStringView text)
{
    const QString c = CleanDecimalText(text);
    const qsizetype point = c.indexOf(u'.');
    // "-3.7" gives "-3", and ".5" gives an empty text.
    return point >= 0 ? c.left(point) : c;
}

QString DigitsOnly(QStringView text)
{
    const QString t = Trim(text);
    if (t.isEmpty())
        return {};
    QString out;
    if (t.front() == u'-')
        out += u'-';
    for (QChar c : t)
        if (isDigit(c))
            out += c;
    // A lone minus, from text such as "-abc", gives an empty result.
    return out == u"-" ? QString() : out;
}

QString IntegerTextOr(QStringView text, const QString &fallback)
{
    // "12.9" gives "12", and "abc" gives the fallback.
    const QString r = DigitsOnly(IntegerPartText(text));
    return r.isEmpty() ? fallback : r;
}

QString DecimalTextOr(QStringView text, const QString &fallback)
{
    const QString r = CleanDecimalText(text);
    return r.isEmpty() ? fallback : r;
}

QString FormatThousands(QStringView text, const QLocale &locale)
{
    // A point in the input chooses the decimal path. With an English locale, "1,234.56" is cleaned
    // to "1234.56" and split into "1234" and ".56", then comes out as "1,234.56".
    const QString taken = text.contains(u'.') ? DecimalTextOr(text, QStringLiteral("0"))
                                              : IntegerTextOr(text, QStringLiteral("0"));
    QString fraction;
    QString number = taken;
    const qsizetype point = taken.indexOf(u'.');
    if (point >= 0) {
        fraction = taken.mid(point);
        number = IntegerPartText(taken);
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    // A zero is written plainly: "-0" would come out for "-0.5".
    const QString formatted = ok && value != 0.0 ? locale.toString(value, 'f', 0) : QStringLiteral("0");
    return formatted + fraction;
}

QString ItemKey(QStringView text, QChar separator)
{
    if (text.isEmpty())
        return {};
    // A null separator means a colon.
    if (separator.isNull())
        separator = u':';
    // A text that begins with the separator has no key.
    if (text.front() == separator)
        return {};
    const qsizetype at = text.indexOf(separator);
    const QStringView key = at >= 0 ? text.left(at) : text;
    // Only spaces are stripped from the key, not tabs: " Name : x" gives "Name".
    return TrimRightChar(TrimLeftChar(key, u' '), u' ');
}

QString ReplaceAll(const QString &text, const QString &search, const QString &replacement)
{
    // With an empty search, the text is returned unchanged, and QString::replace is never called
    // with it.
    if (search.isEmpty())
        return text;
    QString out = text;
    return out.replace(search, replacement, Qt::CaseSensitive);
}

// This is the same format as the diagnostic log's time line, with a 24-hour clock in the
// QDateTime's own time spec.
QString DateTimeText(const QDateTime &at) { return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

} // namespace rt
