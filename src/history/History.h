#pragma once

#include "history/DayRecord.h"
#include "history/HistoryWriter.h"
#include "util/KeptText.h"

#include <QAnyStringView>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rt {

// The history settings of site.ini.
struct HistorySettings {
    bool enabled = true;
    int keepDays = 31;
};

// The monitor's side of the history, on the user-interface thread: it hands
// reports (each rider by the number the rider board gave it, so that a report
// goes to the writer as a few numbers) and link events to the writer, and
// passes the writer's notices back to this thread. Disabled, it keeps nothing and
// removes what earlier runs kept.
class History : public QObject {
    Q_OBJECT
public:
    History(const QString &programFolder, HistorySettings settings, QObject *parent = nullptr);
    ~History() override;

    bool enabled() const { return m_writer != nullptr; }
    const QString &folder() const { return m_folder; }

    // A stored staff report of the rider numbered rider (its id on the
    // board, the same for the same phone all run); the texts are read during
    // the call only, and only the name is compared.
    void staffStored(qint32 rider, QAnyStringView phone, QAnyStringView name, qint64 ms, int x, int y,
                     QAnyStringView state)
    {
        staffStored(rider, phone, name, ms, x, y, stateValue(state));
    }
    // The same with the state's value (stateValue) worked out already.
    void staffStored(qint32 rider, QAnyStringView phone, QAnyStringView name, qint64 ms, int x, int y,
                     int state)
    {
        if (!m_writer || rider < 0)
            return;
        named(rider, phone, name);
        m_writer->push(HistoryEntry{ms, HistoryEntry::Position, rider, x, y, state});
    }
    void office(qint64 ms, int x, int y);
    void event(LinkEvent kind, qint64 ms);

    // Runs work on the writer's thread, after what waits to be written, so
    // that a read of a day keeps the disk off this thread; the function it
    // returns then runs back on this one. Without a writer both run here.
    void offThread(std::function<std::function<void()>()> work);

    HistoryWriter *writer() { return m_writer.get(); }

    // The state text as the history keeps it: its integer value, -1 when
    // it is not a number.
    static int stateValue(QAnyStringView state);
    // The status-bar texts of a history that cannot write, and writes again.
    static QString failingText();
    static QString resumedText();

signals:
    // A notice of the writer, on this thread: the line for the log, and the
    // text for the status bar (empty: none).
    void notice(const QString &log, const QString &status);

private:
    // Hands the writer the rider's phone and name the first time, and the
    // name again whenever it changed.
    void named(qint32 rider, QAnyStringView phone, QAnyStringView name);

    QString m_folder;
    // Per rider number: its name as last handed to the writer.
    struct Named {
        KeptText name;
        bool told = false;
    };
    std::vector<Named> m_names;
    std::unique_ptr<HistoryWriter> m_writer;
};

} // namespace rt
