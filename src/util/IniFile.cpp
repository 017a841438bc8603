/*
 * Holds a settings file as a list of lines, each tagged with the section it falls under and, for
 * KEY=VALUE lines, its key. Reads search that list, and writes change or insert one line, so
 * comments and order survive. load must run before reads or sets, since the constructor leaves the
 * list empty. save joins the lines with CRLF and hands the bytes to SaveWholeFile.
 */
#include "util/IniFile.h"

#include "util/RegularFiles.h"

#include <QFile>
#include <QFileInfo>

namespace rt {

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::exists() const { return QFile::exists(m_path); }

void IniFile::load()
{
    m_lines.clear();
    // Only a regular file holds settings: a pipe or a device named like the
    // file would hold the start on its first read. Anything else reads as
    // an empty file, and a save puts a regular file in its place.
    if (!QFileInfo(m_path).isFile())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString section;
    const QString all = QString::fromUtf8(file.readAll());
    const auto lines = QStringView(all).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringView raw = lines[i];
        if (raw.endsWith(u'\r'))
            raw.chop(1);
        // A text ending in a newline splits into one empty piece after it; dropping that piece
        // keeps a load and save from adding a blank line each round.
        if (i == lines.size() - 1 && raw.isEmpty())
            break;
        const QStringView t = raw.trimmed();
        Line line{section, {}, raw.toString()};
        if (t.startsWith(u'[') && t.endsWith(u']')) {
            section = t.mid(1, t.size() - 2).trimmed().toString();
            // A header belongs to the section it opens, not to the one before it.
            line.section = section;
        } else if (!t.startsWith(u';') && t.contains(u'=')) {
            line.key = t.left(t.indexOf(u'=')).trimmed().toString();
        }
        m_lines << line;
    }
}

QString IniFile::readString(const QString &section, const QString &key, const QString &fallback) const
{
    // The first matching line wins, here and in setString; a later duplicate key is never read.
    for (const Line &l : m_lines) {
        if (!l.key.isEmpty() && l.section.compare(section, Qt::CaseInsensitive) == 0 &&
            l.key.compare(key, Qt::CaseInsensitive) == 0) {
            const qsizetype at = l.text.indexOf(u'=');
            return l.text.mid(at + 1).trimmed();
        }
    }
    return fallback;
}

int IniFile::readInteger(const QString &section, const QString &key, int fallback) const
{
    const QString text = readString(section, key, QString());
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : fallback;
}

void IniFile::setString(const QString &section, const QString &key, const QString &value)
{
    const QString text = key + u'=' + value;
    qsizetype lastInSection = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        Line &l = m_lines[i];
        if (l.section.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        lastInSection = i;
        if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0) {
            l.text = text;
            return;
        }
    }
    // No line of that section yet: a blank line goes before the new header unless the file already
    // ends blank.
    if (lastInSection < 0) {
        if (!m_lines.isEmpty() && !m_lines.last().text.trimmed().isEmpty())
            m_lines << Line{m_lines.last().section, {}, QString()};
        m_lines << Line{section, {}, u'[' + section + u']'};
        m_lines << Line{section, key, text};
        return;
    }
    // Keep blank lines at the end of the section after the new key.
    qsizetype at = lastInSection + 1;
    // With lines [a], x=1, blank, blank, lastInSection is 3 and at walks back from 4 to 2, so the
    // key goes right after x=1; the walk never goes below index 1.
    while (at - 1 > 0 && m_lines[at - 1].key.isEmpty() && m_lines[at - 1].text.trimmed().isEmpty())
        --at;
    m_lines.insert(at, Line{m_lines[lastInSection].section, key, text});
}

void IniFile::setInteger(const QString &section, const QString &key, int value)
{
    setString(section, key, QString::number(value));
}

bool IniFile::save(QString *error) const
{
    QByteArray out;
    for (const Line &l : m_lines)
        out += l.text.toUtf8() + "\r\n";
    return SaveWholeFile(m_path, out, error);
}

} // namespace rt
