#pragma once

#include "history/DayRecord.h"
#include "history/HistoryWriter.h"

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

// The monitor's side of the history, on the user-interface thread: it gives
// each rider a number of its own (so that a report goes to the writer as a
// few numbers), hands reports and link events to the writer, and passes
// the writer's notices back to this thread. Disabled, it keeps nothing and
// removes what earlier runs kept.
class History : public QObject {
    Q_OBJECT
public:
    History(const QString &programFolder, HistorySettings settings, QObject *parent = nullptr);
    ~History() override;

    bool enabled() const { return m_writer != nullptr; }
    const QString &folder() const { return m_folder; }

    // A stored staff report; the texts are read during the call only.
    void staffStored(QAnyStringView phone, QAnyStringView name, qint64 ms, int x, int y, QAnyStringView state)
    {
        if (!m_writer)
            return;
        const qint32 rider = riderNumber(phone, name);
        m_writer->push(HistoryEntry{ms, HistoryEntry::Position, rider, x, y, stateValue(state)});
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
    qint32 riderNumber(QAnyStringView phone, QAnyStringView name);
    qint32 addRider(QAnyStringView phone, QAnyStringView name, quint32 hash);

    // A text kept to be compared with the same text as it comes again.
    struct KeptText {
        QString text;
        QByteArray latin1; // the same as bytes, when every unit fits one
        bool fitsLatin1 = false;
        void set(QAnyStringView from);
        bool same(QAnyStringView other) const;
    };
    struct Rider {
        KeptText phone;
        KeptText name;
    };
    struct Slot {
        quint32 hash = 0;
        qint32 rider = -1;
    };
    QString m_folder;
    std::vector<Rider> m_riders;
    std::vector<Slot> m_slots; // open addressing, a power of two, at most half full
    std::unique_ptr<HistoryWriter> m_writer;
};

} // namespace rt
