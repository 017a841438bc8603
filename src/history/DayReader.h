#pragma once

#include "history/DayRecord.h"

#include <QString>

#include <functional>
#include <optional>

namespace rt {

class HistoryFile;

// Reads a day's history file: the folded positions in key order, merged with
// what the journal holds that has not been folded yet (a few minutes at most,
// or more after a killed run), so that a file reads the same whether or not
// its writer is still running.
class DayReader {
public:
    // The day from the history folder of programFolder; nullopt with *error
    // set when the day has no file or the file cannot be read.
    static std::optional<DayRecord> read(const QString &programFolder, QDate day, QString *error);
    // Only one rider (by phone), or every rider when phone is empty.
    static std::optional<DayRecord> read(const QString &programFolder, QDate day, const QString &phone,
                                         QString *error);
    static std::optional<DayRecord> read(HistoryFile &file, QDate day, const QString &phone, QString *error);
    // The phone as the day's file holds it, for one a person typed: the same
    // text, or else the one rider whose digits are the typed ones, so that
    // "010-2000-0001", "010 2000 0001" and "01020000001" find the same rider
    // however the tracking server writes it. The typed text when no rider or
    // more than one matches, or the file cannot be read.
    static QString storedPhone(const QString &programFolder, QDate day, const QString &typed);

    // The same one rider at a time, each handed to each and then let go, so
    // that a whole day is summed without holding it: riders in phone order.
    // False with *error set when the file cannot be read.
    static bool forEachRider(HistoryFile &file, QDate day, const QString &phone,
                             const std::function<void(RiderTrack &)> &each, QString *error);
    static std::vector<DayEvent> events(HistoryFile &file, QDate day);

    // Where everyone was at ms: each rider's last position at or before it.
    static std::optional<DayRecord> positionsAt(HistoryFile &file, QDate day, qint64 ms, QString *error);
};

// The start of a local day in milliseconds since the epoch.
qint64 dayStartMs(QDate day);

} // namespace rt
