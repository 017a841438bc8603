#pragma once

#include <QString>

namespace rt {

// How the link looks to the user: down (red), session accepted (blue), or
// accepted but the feed has gone quiet (amber).
enum class LinkLook { Down, Accepted, Delayed };

// The desktop's notification area, behind a seam like the message boxes: the
// real one is a tray icon where the desktop has a tray, and nothing where it
// has none; tests keep what was shown.
class Notifier {
public:
    virtual ~Notifier();
    virtual void ShowLinkLook(LinkLook look) = 0;
    virtual void Notify(const QString &title, const QString &text) = 0;
};

} // namespace rt
