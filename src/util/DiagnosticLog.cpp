#include "util/DiagnosticLog.h"

#include "util/Clock.h"
#include "util/RegularFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rt {

DiagnosticLog::DiagnosticLog(const QString &programFolder, const Clock &clock)
    : m_path(QDir(programFolder).filePath(QStringLiteral("RIDERTRAK.LOG"))), m_clock(clock)
{
}

void DiagnosticLog::WriteLog(const QString &text) const
{
    const QByteArray entry = m_clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + "\r\n" +
                             text.toUtf8() + "\r\n";
    rotateFor(entry.size());
    // A pipe named like the log would hold the monitor at its first entry,
    // and a link to a device would feed the device.
    if (!WritableAsRegularFile(m_path)) {
        std::fprintf(stderr, "RIDERTRAK.LOG: not a regular file\n%s", entry.constData());
        return;
    }
    QFile file(m_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(entry) == entry.size() &&
        file.flush())
        return;
    // The entry must not be lost silently; the caller still gets its answer.
    std::fprintf(stderr, "RIDERTRAK.LOG: %s\n%s", qPrintable(file.errorString()), entry.constData());
}

void DiagnosticLog::rotateFor(qint64 entryBytes) const
{
    const qint64 size = QFileInfo(m_path).size();
    if (size == 0 || size + entryBytes <= MaxBytes)
        return;
    // rename() replaces an older RIDERTRAK.LOG.1 in the same step. When it
    // fails the entry still goes to the full file: one too many bytes are
    // better than a lost entry.
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(m_path + QStringLiteral(".1"));
    if (std::rename(from.constData(), to.constData()) != 0)
        std::fprintf(stderr, "RIDERTRAK.LOG: not renamed to RIDERTRAK.LOG.1: %s\n", std::strerror(errno));
}

} // namespace rt
