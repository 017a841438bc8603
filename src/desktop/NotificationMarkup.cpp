/*
 * Finds out, without blocking, whether the session's notification service takes markup in
 * notification bodies, and escapes bodies to match. Ask either sets the answer at once when there
 * is no session bus, or sends GetCapabilities and sets it when the reply comes. Until then
 * BodyMarkup stays empty and NotificationBody passes the text through unescaped.
 */
#include "desktop/NotificationMarkup.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace rt {

NotificationMarkup::NotificationMarkup(QObject *parent) : QObject(parent) {}

void NotificationMarkup::Ask()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the answer is settled as no markup straight away, so answered fires
    // even here.
    if (!bus.isConnected()) {
        m_bodyMarkup = false;
        Q_EMIT answered();
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
    // The watcher is a child of this object, so it goes with it if no reply ever comes. The call
    // gives up after 5000 ms.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QStringList> reply = *w;
        // An error reply, a timeout included, counts as no markup.
        m_bodyMarkup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
        w->deleteLater();
        Q_EMIT answered();
    });
}

QString NotificationBody(const QString &text, std::optional<bool> bodyMarkup)
{
    return bodyMarkup.value_or(false) ? text.toHtmlEscaped() : text;
}

} // namespace rt
