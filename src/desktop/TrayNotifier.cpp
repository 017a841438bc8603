/*
 * Keeps a tray icon whose colour and tool tip follow the link look, and sends desktop
 * notifications through it with bodies escaped the way the service wants. The constructor creates
 * the icon only where a tray exists. ShowLinkLook and Notify then do nothing without one.
 */
#include "desktop/TrayNotifier.h"

#include "desktop/LinkPanel.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace rt {

TrayNotifier::TrayNotifier()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = std::make_unique<QSystemTrayIcon>();
    // The icon starts in the Down look, the same look LinkPanel starts in, before it is first
    // shown.
    ShowLinkLook(LinkLook::Down);
    m_tray->show();
    // The markup question goes out once the icon is up. A notification sent before the answer
    // comes has its body left unescaped.
    m_markup.Ask();
}

TrayNotifier::~TrayNotifier() = default;

void TrayNotifier::ShowLinkLook(LinkLook look)
{
    if (!m_tray)
        return;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that it has finished with the pixmap before the
        // pixmap becomes the icon.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(LinkLookColour(look));
        p.drawEllipse(QRectF(2, 2, 28, 28));
    }
    m_tray->setIcon(QIcon(pixmap));
    m_tray->setToolTip(QStringLiteral("직원 관제 모니터 - ") + LinkLookCaption(look));
}

void TrayNotifier::Notify(const QString &title, const QString &text)
{
    if (!m_tray)
        return;
    m_tray->showMessage(title, NotificationBody(text, m_markup.BodyMarkup()), QSystemTrayIcon::Information,
                        10000);
}

} // namespace rt
