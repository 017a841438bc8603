#include "util/DiagnosticLog.h"

#include "util/Clock.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace rt {

DiagnosticLog::DiagnosticLog(const QString &programFolder, const Clock &clock)
    : m_path(QDir(programFolder).filePath(QStringLiteral("RIDERTRAK.LOG"))), m_clock(clock)
{
}

void DiagnosticLog::WriteLog(const QString &text) const
{
    const QByteArray entry =
        m_clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + "\r\n" +
        text.toUtf8() + "\r\n";
    QFile file(m_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(entry) == entry.size() &&
        file.flush())
        return;
    // The entry must not be lost silently; the caller still gets its answer.
    std::fprintf(stderr, "RIDERTRAK.LOG: %s\n%s", qPrintable(file.errorString()), entry.constData());
}

} // namespace rt
