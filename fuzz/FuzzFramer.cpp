// The receive buffer of the tracking link. The input is the byte stream and,
// from its end, how that stream is cut into reads (and, now and then, a run
// of filler that makes one line longer than the line limit). Whatever the
// cuts, every complete line comes out exactly once, whole and in order, an
// over-long line never comes out, and the kept tail never grows past the
// limit. At the end the unfinished tail is what flushTail hands over.
#include "link/LinkFraming.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace rt;

namespace {

constexpr qsizetype kMax = LineFramer::MaxLineBytes;
constexpr size_t kMaxReads = 64;

// The lines of a whole stream, worked out without any buffering: runs between
// line ends (LF or CR), blank ones dropped, and the text after the last line
// end apart.
struct Expected {
    QList<QByteArray> lines;
    QByteArray tail;
};

Expected linesOf(const QByteArray &stream)
{
    Expected e;
    const char *const begin = stream.constData();
    const char *const end = begin + stream.size();
    const char *start = begin;
    for (;;) {
        // memchr keeps the model out of the coverage counters; it looks at
        // both line ends by taking the nearer of the two.
        const char *lf = static_cast<const char *>(std::memchr(start, '\n', size_t(end - start)));
        const char *cr = static_cast<const char *>(std::memchr(start, '\r', size_t(end - start)));
        const char *stop = !lf ? cr : !cr ? lf : std::min(lf, cr);
        if (!stop)
            break;
        const qsizetype length = stop - start;
        if (length > 0 && length <= kMax)
            e.lines << QByteArray(start, length);
        start = stop + 1;
    }
    e.tail = QByteArray(start, end - start);
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int cutCount = in.ConsumeIntegralInRange<int>(0, 32);
    std::vector<size_t> cuts;
    for (int i = 0; i < cutCount; ++i)
        cuts.push_back(in.ConsumeIntegralInRange<size_t>(0, 300));
    const bool copying = in.ConsumeBool();
    // A line near the limit: filler of a length around it at one place.
    const bool longLine = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    const size_t fillerAt = in.ConsumeIntegral<uint16_t>();
    const qsizetype filler = kMax - 2 + in.ConsumeIntegralInRange<qsizetype>(0, 4);
    const size_t fillerCut = in.ConsumeIntegralInRange<size_t>(1, 70000);
    const std::string rest = in.ConsumeRemainingBytesAsString();

    QByteArray stream(rest.data(), qsizetype(rest.size()));
    if (longLine) {
        const qsizetype at = qsizetype(fillerAt % size_t(stream.size() + 1));
        stream.insert(at, QByteArray(filler, 'x'));
        // Reads of the filler's size or so, so that the limit is crossed
        // inside a read as well as at its edges.
        cuts.push_back(fillerCut);
    }
    const Expected expected = linesOf(stream);

    LineFramer framer;
    QList<QByteArray> got;
    qsizetype at = 0;
    size_t k = 0;
    while (at < stream.size()) {
        qsizetype n = stream.size() - at;
        // A few dozen reads are enough to cut anywhere; the last one takes
        // the rest, so a run stays short.
        if (!cuts.empty() && k < kMaxReads)
            n = qMin<qsizetype>(n, qsizetype(cuts[k++ % cuts.size()]));
        if (n == 0) {
            // An empty read changes nothing; the next read takes one byte.
            if (!framer.cut(QByteArrayView()).lines.isEmpty())
                std::abort();
            n = 1;
        }
        const QByteArray read = stream.mid(at, n); // a buffer of its own, like a socket read
        at += n;
        if (copying) {
            got << framer.feed(read);
        } else {
            const LineFramer::Cut cut = framer.cut(read);
            for (QByteArrayView line : cut.lines)
                got << line.toByteArray();
        }
        if (framer.tailSize() > kMax)
            std::abort();
    }
    if (got != expected.lines)
        std::abort();
    const std::optional<QByteArray> tail = framer.flushTail();
    const bool tailExpected = !expected.tail.isEmpty() && expected.tail.size() <= kMax;
    if (tail.has_value() != tailExpected || (tail && *tail != expected.tail))
        std::abort();
    if (framer.tailSize() != 0 || framer.discarding())
        std::abort();
    return 0;
}
