#pragma once

#include "desktop/NotificationMarkup.h"
#include "util/Notifier.h"

#include <memory>

class QSystemTrayIcon;

namespace rt {

// The tray icon in the link's colour, and desktop notifications through it.
// Where the desktop has no tray (a headless run) nothing is shown.
class TrayNotifier : public Notifier {
public:
    TrayNotifier();
    ~TrayNotifier() override;
    void ShowLinkLook(LinkLook look) override;
    void Notify(const QString &title, const QString &text) override;
    bool HasTray() const { return m_tray != nullptr; }

private:
    std::unique_ptr<QSystemTrayIcon> m_tray;
    NotificationMarkup m_markup;
};

} // namespace rt
