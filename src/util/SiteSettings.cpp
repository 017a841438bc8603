#include "util/SiteSettings.h"

#include "util/IniFile.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace rt {

SiteSettings SiteSettings::load(const QString &programFolder)
{
    SiteSettings s;
    IniFile ini(QDir(programFolder).filePath(QStringLiteral("site.ini")));
    ini.load();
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
    if (maxStaff > 0)
        s.maxStaff = maxStaff;
    const QString monitor = QStringLiteral("monitor");
    s.staleAfterSeconds = std::max(
        1, ini.readInteger(monitor, QStringLiteral("StaleAfterSeconds"), s.staleAfterSeconds));
    s.feedSilenceSeconds = std::max(
        1, ini.readInteger(monitor, QStringLiteral("FeedSilenceSeconds"), s.feedSilenceSeconds));
    s.reconnectAfterSilenceSeconds = std::max(
        0, ini.readInteger(monitor, QStringLiteral("ReconnectAfterSilenceSeconds"),
                           s.reconnectAfterSilenceSeconds));
    s.notifications = ini.readInteger(monitor, QStringLiteral("Notifications"), s.notifications ? 1 : 0) != 0;
    const QString perUnit =
        ini.readString(QStringLiteral("map"), QStringLiteral("MetresPerUnit"), QString()).trimmed();
    if (!perUnit.isEmpty()) {
        bool ok = false;
        const double value = perUnit.toDouble(&ok);
        // A scale of 0 or below would put every rider at the shop.
        if (ok && value > 0 && std::isfinite(value))
            s.metresPerUnit = value;
        else
            s.problems << QStringLiteral(
                              "site.ini: [map] MetresPerUnit=%1 is not a positive number; %2 is used")
                              .arg(perUnit)
                              .arg(s.metresPerUnit);
    }
    const QString shop = QStringLiteral("shop");
    s.zoneMetres = std::max(0, ini.readInteger(shop, QStringLiteral("ZoneMetres"), s.zoneMetres));
    s.zoneSettleSeconds = std::max(
        0, ini.readInteger(shop, QStringLiteral("ZoneSettleSeconds"), s.zoneSettleSeconds));
    return s;
}

} // namespace rt
