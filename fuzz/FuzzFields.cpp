// The field splitter and the section rule of the tracking link, against a
// model of the rule written as a state machine over one character at a time.
// The byte form (used on received lines) and the text form must agree with
// the model and with each other, the first field must be the first of the
// fields, and the header and payload must be the first two sections of the
// shared SplitText with the delimiter "||".
#include "link/LinkFraming.h"
#include "util/GlobalModule.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace rt;

namespace {

// The rule, one character at a time: the text ends at NUL; line ends are
// skipped before a field; a quote that opens a field quotes up to the same
// quote; a field ends at the separator or a line end; empty fields vanish.
template <typename Unit>
std::vector<std::vector<Unit>> modelFields(const std::vector<Unit> &text, Unit separator)
{
    enum class State { Start, Quoted, Plain };
    std::vector<std::vector<Unit>> fields;
    std::vector<Unit> current;
    State state = State::Start;
    Unit quote = 0;
    const auto isLineEnd = [](Unit c) { return c == Unit('\r') || c == Unit('\n'); };
    for (Unit c : text) {
        if (c == 0)
            break;
        switch (state) {
        case State::Start:
            if (isLineEnd(c) || c == separator)
                break;
            current.assign(1, c);
            if (c == Unit('\'') || c == Unit('"')) {
                quote = c;
                state = State::Quoted;
            } else {
                state = State::Plain;
            }
            break;
        case State::Quoted:
            current.push_back(c);
            if (c == quote)
                state = State::Plain;
            break;
        case State::Plain:
            if (c == separator || isLineEnd(c)) {
                fields.push_back(current);
                state = State::Start;
            } else {
                current.push_back(c);
            }
            break;
        }
    }
    if (state != State::Start)
        fields.push_back(current);
    return fields;
}

QList<QByteArray> asBytes(const std::vector<std::vector<char>> &fields)
{
    QList<QByteArray> out;
    for (const auto &f : fields)
        out << QByteArray(f.data(), qsizetype(f.size()));
    return out;
}

QStringList asStrings(const std::vector<std::vector<char16_t>> &fields)
{
    QStringList out;
    for (const auto &f : fields)
        out << QString(reinterpret_cast<const QChar *>(f.data()), qsizetype(f.size()));
    return out;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The link splits at "|"; the same rule once served for lines, at LF.
    const char separators[] = {'|', '\n', ';', ' '};
    const char separator = separators[data[0] % 4];
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    // Byte form against the model.
    const std::vector<char> units(bytes.begin(), bytes.end());
    const QList<QByteArray> expected = asBytes(modelFields(units, separator));
    const ByteFields got = SplitFields(QByteArrayView(bytes), separator);
    check(got.size() == expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        check(got[i] == expected[i] && !got[i].isEmpty());

    // Text form: over Latin-1 it is the byte form again; over UTF-8 it
    // follows the model on UTF-16 units.
    const QStringList latin = SplitFields(QString::fromLatin1(bytes), QChar::fromLatin1(separator));
    check(latin.size() == expected.size());
    for (qsizetype i = 0; i < latin.size(); ++i)
        check(latin[i].toLatin1() == expected[i]);
    const QString text = QString::fromUtf8(bytes);
    const std::vector<char16_t> wide(text.utf16(), text.utf16() + text.size());
    check(SplitFields(text, QChar::fromLatin1(separator)) ==
          asStrings(modelFields(wide, char16_t(static_cast<uchar>(separator)))));

    const std::optional<QByteArrayView> first = FirstField(bytes, separator);
    check(first.has_value() == !expected.isEmpty());
    if (first)
        check(*first == expected.first());

    // Trimming takes off bytes at or below the space, at both ends only.
    const QByteArrayView trimmed = TrimBytes(bytes);
    check(QString::fromLatin1(trimmed) == Trim(QString::fromLatin1(bytes)));

    // The header and the payload are the first two sections of SplitText,
    // except that a line without "||" is all header.
    const LineSections s = SplitSections(bytes);
    const QString line = QString::fromLatin1(bytes);
    const QStringList sections = SplitText(line, u"||");
    if (!bytes.contains("||")) {
        check(s.header == bytes && !s.payload);
    } else {
        check(!sections.isEmpty() && QString::fromLatin1(s.header) == sections[0]);
        check(s.payload.has_value() == (sections.size() > 1));
        if (s.payload)
            check(QString::fromLatin1(*s.payload) == sections[1]);
    }
    return 0;
}
