#pragma once

// The wire format of the tracking link, without sockets or an event loop:
// cutting received bytes into lines, a line into its header and payload
// sections, and a section into fields.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

#include <optional>

namespace rt {

// The field splitter of the link. The text ends at its first NUL; CR and LF
// are skipped at the start of a field; a field ends at the separator, CR, LF
// or the end of the text; a single or double quote at the start of a field
// opens a quoted stretch, up to the next same quote or the end of the text,
// in which neither the separator nor a line end ends the field (the quotes
// stay in it); a quote anywhere else is an ordinary character; empty fields
// are dropped, so a|b, a||b and |a|b| all give a and b.
QStringList SplitFields(QStringView text, QChar separator);
// The same rule on the received bytes, which are cut before they are decoded.
// A report's handful of fields is held without a heap allocation.
using ByteFields = QVarLengthArray<QByteArrayView, 8>;
ByteFields SplitFields(QByteArrayView text, char separator);

// The first field of text by the same rule; nullopt when it has none.
std::optional<QByteArrayView> FirstField(QByteArrayView text, char separator);

// Leading and trailing bytes at or below the space character removed.
QByteArrayView TrimBytes(QByteArrayView bytes);

// The header and payload sections of one received line, cut at "||" by the
// section rule of the shared SplitText: "A||B" gives A and B, "A||" gives A
// alone (no payload), "||B" gives an empty header and B, "A|||B" gives A and
// |B. Sections after the payload are not returned.
struct LineSections {
    QByteArrayView header;
    std::optional<QByteArrayView> payload;
};
LineSections SplitSections(QByteArrayView line);

// The receive buffer of the link. Bytes are cut into lines at every LF and CR;
// blank lines are dropped. The text after the last line end is kept and
// joined to the next data, so a line that the transport cuts in two comes out
// whole. A line longer than MaxLineBytes is discarded up to its next line end;
// its length is known only as it grows, so the kept tail never holds more.
class LineFramer {
public:
    static constexpr qsizetype MaxLineBytes = 64 * 1024;
    // What may wait unread in the socket while a handler is still at work
    // (a message box open): past this the peer is held back by the transport
    // instead of piling up in memory.
    static constexpr qsizetype MaxWaitingBytes = 16 * MaxLineBytes;

    // The complete lines of one call of cut(). They view the data given to
    // it, which must outlive them, except a line that joins the kept tail to
    // the data, which is held here.
    struct Cut {
        QByteArray joined;
        QList<QByteArrayView> lines;
    };

    // The complete lines that data finishes, in order.
    QList<QByteArray> feed(QByteArrayView data);
    // The same without copying each line. The buffer is up to date when it
    // returns, so the lines can be handled while more data is fed. An array
    // about to go away is refused: the lines would view it.
    Cut cut(QByteArrayView data);
    Cut cut(QByteArray &&data) = delete;
    // The kept tail as a line of its own, when the peer has stopped sending
    // without a line end; the buffer is empty afterwards.
    std::optional<QByteArray> flushTail();
    void clear();

    qsizetype tailSize() const { return m_tail.size(); }
    bool discarding() const { return m_discarding; }

private:
    void appendTail(QByteArrayView part);

    QByteArray m_tail;
    bool m_discarding = false;
};

} // namespace rt
