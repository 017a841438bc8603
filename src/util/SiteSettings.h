#pragma once

#include <QString>
#include <QStringList>

namespace rt {

// Settings of one installation, read from "site.ini" in the program folder.
// The defaults point at the demo services on the loopback address, so a fresh
// checkout runs as it is.
struct SiteSettings {
    QString signinBaseUrl = QStringLiteral("http://127.0.0.1:26280");
    QString probeUrl = QStringLiteral("http://127.0.0.1:26280/api/naver/jibun.php");
    QString requestKey = QStringLiteral("ridertrakdm");
    int dateAddend = 4321;
    QString updateUrl = QStringLiteral("http://127.0.0.1:26280/smartupdate/ridertrak/ridertrak.inf");
    // Hex of the Ed25519 public key that signs the update control file. None
    // is built in: an installation trusts only the key it is given, and
    // without one it takes no updates.
    QString updatePublicKey;
    QString supportPhone = QStringLiteral("1588-0000");
    QString linkCodePage = QStringLiteral("CP949");
    int linkPort = 26200;
    // The most distinct staff phones kept; a value below 1 keeps the default.
    int maxStaff = 5000;
    // [monitor]: when a rider's last position counts as old, how long a
    // silent feed may last before the panel shows it and before the link is
    // made anew (0: never), and whether desktop notifications are shown.
    int staleAfterSeconds = 60;
    int feedSilenceSeconds = 30;
    int reconnectAfterSilenceSeconds = 120;
    bool notifications = true;
    // [map] MetresPerUnit: metres in one unit of the map page's coordinates,
    // for distances shown to the user; a value not above 0 keeps 1.
    double metresPerUnit = 1.0;
    // [shop]: the zone around the office where a rider counts as waiting, in
    // metres, and how long a position must stay on one side of its edge
    // before an arrival or a departure counts.
    int zoneMetres = 150;
    int zoneSettleSeconds = 20;
    // [history]: whether rider positions are kept on disk at all, for how
    // many days (today included), the speed beyond which a jump is a fix
    // error, and how much of a rider's recent way the map may draw.
    bool historyEnabled = true;
    int historyKeepDays = 31;
    double historyMaxSpeedKmh = 120;
    int historyTrailMinutes = 60;

    // Values of the file that were refused, each as one line for the log.
    QStringList problems;
    // The file load() read, and whether it was not there (or not a regular
    // file): a start without it signs in at the demo defaults on this
    // computer, which a shop must be told.
    QString filePath;
    bool fileMissing = false;

    static SiteSettings load(const QString &programFolder);
};

} // namespace rt
