#pragma once

#include "util/MessageSink.h"
#include "util/Notifier.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace rt::test {

// Lets events (sockets, timers, the page) run until pred holds; false when it
// never did within ms.
bool waitUntil(const std::function<bool()> &pred, int ms = 5000);

// Answers every message box with the next queued answer (OK when none is
// queued) and keeps what was asked.
// The desktop's notifications, kept: every link look shown and every
// notice as "title | text".
class RecordingNotifier : public Notifier {
public:
    void ShowLinkLook(LinkLook look) override { looks << look; }
    void Notify(const QString &title, const QString &text) override
    {
        shown << title + QStringLiteral(" | ") + text;
    }
    QList<LinkLook> looks;
    QStringList shown;
};

class ScriptedMessages : public MessageSink {
public:
    int show(const MessageRequest &request) override;
    // Answered at once as show() answers them, or with keepOpen kept open
    // until closeAll().
    void open(const MessageRequest &request, std::function<void(int)> done) override;
    void queue(int answer) { answers << answer; }
    void closeAll(int answer = IDOK);

    QList<MessageRequest> shown;
    QList<int> answers;
    bool keepOpen = false;
    QList<std::function<void(int)>> openBoxes;
};

// A disk that takes only so many bytes of any one file, for this process
// and the programs it starts while the limit lives: a write past it is cut
// short and the next one fails, as on a full disk (EFBIG where a full disk
// says ENOSPC), whatever the file system and without rights to mount one.
// A file smaller than Qt's write buffer (16 KiB) above the limit shows a
// save that only fails when the buffer is flushed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    quint64 m_soft = 0;
    void (*m_signal)(int) = nullptr;
};

// A temporary program folder.
class ProgramFolder {
public:
    ProgramFolder();
    QString path() const { return dir.path(); }
    QString file(const QString &name) const;
    QByteArray read(const QString &name) const;
    void write(const QString &name, const QByteArray &data) const;

private:
    QTemporaryDir dir;
};

} // namespace rt::test
