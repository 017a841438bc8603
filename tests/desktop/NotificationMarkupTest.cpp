// Whether a notification's body is escaped, against a notification service on
// a private session bus (tests/signin/with-keyring --bus-only): escaped only
// where the service says it reads markup.
#include "desktop/NotificationMarkup.h"

#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

using namespace rt;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification service that answers GetCapabilities with its list.
class NotificationService : public QDBusVirtualObject {
public:
    // Serves the given capability list as the reply to each GetCapabilities call.
    explicit NotificationService(QStringList capabilities) : m_capabilities(std::move(capabilities)) {}
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Any other member is left unhandled by returning false.
        if (message.member() != u"GetCapabilities")
            return false;
        connection.send(message.createReply(QVariant(m_capabilities)));
        return true;
    }
    // No introspection data is given; the query under test needs none.
    QString introspect(const QString &) const override { return {}; }

private:
    QStringList m_capabilities;
};

// Starts the query and waits until BodyMarkup holds a value. If the wait times out, the EXPECT
// fails and the empty optional is returned, so the caller's comparison fails as well.
std::optional<bool> askedMarkup()
{
    NotificationMarkup markup;
    markup.Ask();
    EXPECT_TRUE(test::waitUntil([&] { return markup.BodyMarkup().has_value(); }));
    return markup.BodyMarkup();
}

} // namespace

TEST(NotificationMarkup, EscapedOnlyWhereTheServiceReadsMarkup)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, neither the no-service case nor the cases below can run.
    ASSERT_TRUE(bus.isConnected());
    // No service on the bus: plain text.
    EXPECT_EQ(askedMarkup(), std::optional<bool>(false));

    // Only the list that has "body-markup" should give escaping; "body" alone and an empty list
    // both mean plain text.
    const struct {
        QStringList capabilities;
        bool markup;
    } cases[] = {
        {{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")}, true},
        {{QStringLiteral("body"), QStringLiteral("actions")}, false},
        {{}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.capabilities.join(u' ').toStdString());
        NotificationService service(c.capabilities);
        // The object is registered before the name, so it already answers when the name appears.
        ASSERT_TRUE(bus.registerVirtualObject(kPath, &service));
        ASSERT_TRUE(bus.registerService(kService));
        EXPECT_EQ(askedMarkup(), std::optional<bool>(c.markup));
        // Both are removed so the next case starts with no service. This happens before service
        // goes out of scope.
        bus.unregisterService(kService);
        bus.unregisterObject(kPath);
    }
}

TEST(NotificationMarkup, BodyOfANameWithMarkupCharacters)
{
    const QString name = QStringLiteral("<b>김</b> & \"이\"");
    // With markup, <, >, & and " become entities. False and an unknown answer both leave the name
    // unchanged.
    EXPECT_EQ(NotificationBody(name, true), QStringLiteral("&lt;b&gt;김&lt;/b&gt; &amp; &quot;이&quot;"));
    EXPECT_EQ(NotificationBody(name, false), name);
    EXPECT_EQ(NotificationBody(name, std::nullopt), name);
}
