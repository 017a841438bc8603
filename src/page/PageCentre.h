#pragma once

#include <QString>

namespace rt {

// A map position as the page and the staff grid hold it: the coordinate
// texts, not numbers, because they travel into page statements as written.
struct PageCentre {
    QString x;
    QString y;
};

} // namespace rt
