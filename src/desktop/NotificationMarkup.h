#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace rt {

// Whether the desktop's notification service reads a notification's body as
// markup, which only some do ("body-markup" among its capabilities). Asked
// once, without waiting; the answer comes through the event loop.
class NotificationMarkup : public QObject {
    Q_OBJECT
public:
    explicit NotificationMarkup(QObject *parent = nullptr);
    // Asks the service on the session bus; a bus or service that is not
    // there counts as no markup.
    void Ask();
    // Unknown until the service has answered.
    std::optional<bool> BodyMarkup() const { return m_bodyMarkup; }

Q_SIGNALS:
    void answered();

private:
    std::optional<bool> m_bodyMarkup;
};

// The body to hand to the service: names come from the tracking server, so
// where the service reads markup they are escaped to stay the text they are;
// where it does not (or has not said), escaping would show the escapes.
QString NotificationBody(const QString &text, std::optional<bool> bodyMarkup);

} // namespace rt
