/*
 * Builds one installation's settings from site.ini in the given program folder. Every key starts
 * from the struct's default and keeps it when the file, the section or the key is absent. Integers
 * are read and then clamped to a floor. The port and the two decimal numbers are read as text, so
 * a value that is there but unusable can be refused, and a line for the log is added to problems
 * while the default stays in force.
 */
#include "util/SiteSettings.h"

#include "util/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace rt {

SiteSettings SiteSettings::load(const QString &programFolder)
{
    SiteSettings s;
    s.filePath = QDir(programFolder).filePath(QStringLiteral("site.ini"));
    IniFile ini(s.filePath);
    // Taken from QFileInfo::isFile before load(), so a folder named site.ini counts as missing
    // just as an absent file does.
    s.fileMissing = !QFileInfo(s.filePath).isFile();
    ini.load();
    // The current field is passed as the fallback, so a key that is not in the file leaves the
    // struct's default untouched.
    auto text = [&ini](const char *section, const char *key, QString &value) {
        value = ini.readString(QString::fromLatin1(section), QString::fromLatin1(key), value);
    };
    text("signin", "BaseUrl", s.signinBaseUrl);
    text("signin", "ProbeUrl", s.probeUrl);
    text("signin", "RequestKey", s.requestKey);
    s.dateAddend = ini.readInteger(QStringLiteral("signin"), QStringLiteral("DateAddend"), s.dateAddend);
    text("update", "Url", s.updateUrl);
    text("update", "PublicKey", s.updatePublicKey);
    text("status", "SupportPhone", s.supportPhone);
    text("link", "CodePage", s.linkCodePage);
    // Read as text rather than as an integer, so an empty or absent Port can be told apart from a
    // wrong one. For example, Port=70000 parses but is above 65535, so linkPort stays 26200 and
    // one problem line names both numbers.
    const QString portText =
        ini.readString(QStringLiteral("link"), QStringLiteral("Port"), QString()).trimmed();
    if (!portText.isEmpty()) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        if (ok && port >= 1 && port <= 65535) {
            s.linkPort = port;
        } else {
            // A port number is 16 bits: anything else would quietly become
            // some other port.
            s.problems << QStringLiteral("site.ini: [link] Port=%1 is not a port (1 to 65535); %2 is used")
                              .arg(portText)
                              .arg(s.linkPort);
        }
    }
    const int maxStaff = ini.readInteger(QStringLiteral("link"), QStringLiteral("MaxStaff"), s.maxStaff);
    // Zero or a negative number is dropped without a problem line, unlike the port.
    if (maxStaff > 0)
        s.maxStaff = maxStaff;
    const QString monitor = QStringLiteral("monitor");
    // Zero or a negative number here becomes 1 (StaleAfterSeconds=0 gives 1).
    // ReconnectAfterSilenceSeconds below may be 0, which is clamped only at 0.
    s.staleAfterSeconds = std::max(
        1, ini.readInteger(monitor, QStringLiteral("StaleAfterSeconds"), s.staleAfterSeconds));
    s.feedSilenceSeconds = std::max(
        1, ini.readInteger(monitor, QStringLiteral("FeedSilenceSeconds"), s.feedSilenceSeconds));
    s.reconnectAfterSilenceSeconds = std::max(
        0, ini.readInteger(monitor, QStringLiteral("ReconnectAfterSilenceSeconds"),
                           s.reconnectAfterSilenceSeconds));
    // Any nonzero integer turns notifications on. The bool default goes in as 1 or 0.
    s.notifications = ini.readInteger(monitor, QStringLiteral("Notifications"), s.notifications ? 1 : 0) != 0;
    const QString history = QStringLiteral("history");
    s.historyEnabled = ini.readInteger(history, QStringLiteral("Enabled"), 1) != 0;
    s.historyKeepDays = std::max(1, ini.readInteger(history, QStringLiteral("KeepDays"), s.historyKeepDays));
    s.historyTrailMinutes = std::max(
        0, ini.readInteger(history, QStringLiteral("TrailMinutes"), s.historyTrailMinutes));
    // A positive number, or the default with a line for the log.
    auto positive = [&ini, &s](const QString &section, const QString &key, double &value) {
        const QString given = ini.readString(section, key, QString()).trimmed();
        if (given.isEmpty())
            return;
        bool ok = false;
        const double read = given.toDouble(&ok);
        if (ok && read > 0 && std::isfinite(read))
            value = read;
        else
            s.problems << QStringLiteral("site.ini: [%1] %2=%3 is not a positive number; %4 is used")
                              .arg(section, key, given)
                              .arg(value);
    };
    positive(history, QStringLiteral("MaxSpeedKmh"), s.historyMaxSpeedKmh);
    positive(QStringLiteral("map"), QStringLiteral("MetresPerUnit"), s.metresPerUnit);
    const QString shop = QStringLiteral("shop");
    // Both zone values are floored at 0, so a negative zone size or settle time becomes 0.
    s.zoneMetres = std::max(0, ini.readInteger(shop, QStringLiteral("ZoneMetres"), s.zoneMetres));
    s.zoneSettleSeconds = std::max(
        0, ini.readInteger(shop, QStringLiteral("ZoneSettleSeconds"), s.zoneSettleSeconds));
    return s;
}

} // namespace rt
