#pragma once

#include <QByteArray>
#include <QString>

namespace rt {

class Database;

// A table as an SQL script: drop, create with its columns and primary key,
// drop and create of its further indexes, one insert per row. Names are in
// square brackets.
QString TableScriptText(Database &db, const QString &table);

// Runs a script written by TableScriptText inside one transaction. Only what
// such a script holds is accepted, and only for the named table: dropping and
// creating it and its indexes, and inserting rows into it. Anything else
// (ATTACH, PRAGMA, triggers, views, other tables, functions, transactions)
// fails the load like a damaged file and leaves the database as it was.
bool RunTableScript(Database &db, const QString &table, const QString &script, QString *error);
// The same for the script as it is read from its file. Bytes that are not
// valid UTF-8 are read as U+FFFD, as the text form would have them.
bool RunTableScript(Database &db, const QString &table, const QByteArray &utf8, QString *error);

} // namespace rt
