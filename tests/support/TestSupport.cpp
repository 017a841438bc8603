/*
 * Test helpers: an event-pumping wait, a message sink that records boxes and answers or holds
 * them, a scoped per-file size limit, and a temporary program folder with file reads and writes.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <csignal>
#include <utility>

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace rt::test {

bool waitUntil(const std::function<bool()> &pred, int ms)
{
    QDeadlineTimer deadline(ms);
    // pred is checked before the deadline, so a predicate already true returns true even with ms
    // 0; each pass runs events for up to 10 ms.
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

int ScriptedMessages::show(const MessageRequest &request)
{
    shown << request;
    // Queued answers are used first, in order; after that, yes/no boxes get IDYES and the rest
    // IDOK.
    if (!answers.isEmpty())
        return answers.takeFirst();
    switch (request.buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel: return IDYES;
    default: return IDOK;
    }
}

void ScriptedMessages::open(const MessageRequest &request, std::function<void(int)> done)
{
    if (!keepOpen) {
        MessageSink::open(request, std::move(done));
        return;
    }
    shown << request;
    openBoxes << std::move(done);
}

void ScriptedMessages::closeAll(int answer)
{
    // The list is emptied before any callback runs, so a box opened from a callback lands in the
    // fresh list and is not answered here.
    const QList<std::function<void(int)>> boxes = std::exchange(openBoxes, {});
    for (const auto &done : boxes)
        if (done)
            done(answer);
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes; a request above the hard limit makes setrlimit fail, which the
    // EXPECT reports.
    m_soft = limit.rlim_cur;
    // Past the limit the kernel also sends SIGXFSZ, which would end the
    // process; ignored, the write fails instead.
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(bytes);
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Restores the soft limit and the SIGXFSZ handler saved by the constructor.
    limit.rlim_cur = rlim_t(m_soft);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_signal);
}

ProgramFolder::ProgramFolder() { EXPECT_TRUE(dir.isValid()); }

QString ProgramFolder::file(const QString &name) const { return QDir(dir.path()).filePath(name); }

QByteArray ProgramFolder::read(const QString &name) const
{
    QFile f(file(name));
    // A missing or unreadable file reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ProgramFolder::write(const QString &name, const QByteArray &data) const
{
    QFile f(file(name));
    // On failure ASSERT_TRUE returns early, so nothing is written.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace rt::test
