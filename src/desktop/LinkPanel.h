#pragma once

#include "util/Notifier.h"

#include <QColor>
#include <QString>

class QLabel;

namespace rt {

QColor LinkLookColour(LinkLook look);
QString LinkLookCaption(LinkLook look);
// The night look's panel: lighter grounds that stand out from the dark top
// bar, dark text on them, and a sign before the caption so that the state
// never rests on colour alone.
QColor NightLinkLookColour(LinkLook look);
QString NightLinkLookCaption(LinkLook look);

// The status panel pnlconnect as the operator's awareness paints it: blue
// while the session is accepted, amber while the feed is delayed, red
// otherwise, in the day or the night look.
class LinkPanel {
public:
    explicit LinkPanel(QLabel &panel) : m_panel(panel) {}

    void Show(LinkLook look);
    void SetNight(bool night);
    LinkLook look() const { return m_look; }

private:
    void paint();

    QLabel &m_panel;
    LinkLook m_look = LinkLook::Down;
    bool m_night = false;
};

} // namespace rt
