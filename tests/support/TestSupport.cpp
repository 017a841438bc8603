#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <utility>

#include <gtest/gtest.h>

namespace rt::test {

bool waitUntil(const std::function<bool()> &pred, int ms)
{
    QDeadlineTimer deadline(ms);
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
    const QList<std::function<void(int)>> boxes = std::exchange(openBoxes, {});
    for (const auto &done : boxes)
        if (done)
            done(answer);
}

ProgramFolder::ProgramFolder() { EXPECT_TRUE(dir.isValid()); }

QString ProgramFolder::file(const QString &name) const { return QDir(dir.path()).filePath(name); }

QByteArray ProgramFolder::read(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ProgramFolder::write(const QString &name, const QByteArray &data) const
{
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace rt::test
