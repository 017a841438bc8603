#pragma once

#include "Accounts.h"

#include <QString>

#include <map>
#include <utility>
#include <vector>

class QWebEnginePage;

namespace rt {
class Tdmf;
}

namespace rt::e2e {

// What a load run leaves behind, worked out here from the same simulation.
struct Expected {
    // Last report of each rider: phone -> (x, y).
    std::map<QString, std::pair<qint64, qint64>> last;
    // Bytes the server has sent once report i (counted from 1) is out; only
    // when asked for.
    std::vector<qint64> endOfReport;
};

// The demo server's load run replayed: the same simulation, seed, office
// and wire lines.
Expected replay(const demo::Account &account, int riders, qint64 reports, bool offsets);

// The rows of OFFICEMAN as phone -> (X, Y).
std::map<QString, std::pair<qint64, qint64>> storedPositions(Tdmf &dm);

// How many riders the page shows away from their last position (both the
// position it was given and where the marker is drawn); -1 when unreadable,
// -2 when the page did not answer within 30 s.
int pageMismatches(QWebEnginePage *page, const Expected &expected);

} // namespace rt::e2e
