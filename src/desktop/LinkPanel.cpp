#include "desktop/LinkPanel.h"

#include <QLabel>

namespace rt {

QColor LinkLookColour(LinkLook look)
{
    switch (look) {
    case LinkLook::Accepted: return QColor(Qt::blue);
    case LinkLook::Delayed: return QColor(255, 176, 0); // amber
    case LinkLook::Down: break;
    }
    return QColor(Qt::red);
}

QString LinkLookCaption(LinkLook look)
{
    return look == LinkLook::Delayed ? QStringLiteral("수신지연") : QStringLiteral("서버연결");
}

QColor NightLinkLookColour(LinkLook look)
{
    switch (look) {
    case LinkLook::Accepted: return QColor(0x5c, 0x9c, 0xff);
    case LinkLook::Delayed: return QColor(255, 176, 0);
    case LinkLook::Down: break;
    }
    return QColor(0xff, 0x7a, 0x7a);
}

QString NightLinkLookCaption(LinkLook look)
{
    switch (look) {
    case LinkLook::Accepted: return QStringLiteral("✓ ") + LinkLookCaption(look);
    case LinkLook::Delayed: return QStringLiteral("! ") + LinkLookCaption(look);
    case LinkLook::Down: break;
    }
    return QStringLiteral("✕ ") + LinkLookCaption(look);
}

void LinkPanel::Show(LinkLook look)
{
    m_look = look;
    paint();
}

void LinkPanel::SetNight(bool night)
{
    m_night = night;
    paint();
}

void LinkPanel::paint()
{
    QPalette p = m_panel.palette();
    p.setColor(QPalette::Window, m_night ? NightLinkLookColour(m_look) : LinkLookColour(m_look));
    // The day look's yellow caption is the red and blue panel's; on the
    // amber of a delayed feed it would not be read, so that one is dark.
    p.setColor(QPalette::WindowText,
               m_night || m_look == LinkLook::Delayed ? QColor(Qt::black) : QColor(Qt::yellow));
    m_panel.setPalette(p);
    m_panel.setText(m_night ? NightLinkLookCaption(m_look) : LinkLookCaption(m_look));
}

} // namespace rt
