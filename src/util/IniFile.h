#pragma once

#include <QList>
#include <QString>

namespace rt {

// A Windows-style settings file: [SECTION] headers and KEY=VALUE lines.
// Sections and keys are matched without regard to letter case, as the files
// were always read that way; the file keeps its order and comments when
// rewritten. Writes are atomic (temporary file, flush, rename).
class IniFile {
public:
    explicit IniFile(QString path);

    bool exists() const;
    // Loads the file; a missing or unreadable file reads as empty.
    void load();
    QString readString(const QString &section, const QString &key, const QString &fallback) const;
    // A value that is not a decimal integer reads as the fallback.
    int readInteger(const QString &section, const QString &key, int fallback) const;
    void setString(const QString &section, const QString &key, const QString &value);
    void setInteger(const QString &section, const QString &key, int value);
    // Writes the whole file; false when it could not be written.
    bool save(QString *error = nullptr) const;

private:
    struct Line {
        QString section; // section this line belongs to
        QString key;     // empty for headers, comments and blank lines
        QString text;    // the line as written
    };
    QString m_path;
    QList<Line> m_lines;
};

} // namespace rt
