// The reader of the sign-in service's reply: any body either reads or is
// refused with UnreadableReply, each key the exchange asks for gives trimmed
// text or UnreadableReply, and the decisions made on those texts raise
// nothing but the ConversionError their callers expect.
#include "signin/SignInReply.h"
#include "util/GlobalModule.h"

#include <QDate>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>

using namespace rt;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool isTrimmed(const QString &t) { return Trim(t) == t; }

// The text of a key, or nothing when the reply does not hold one.
std::optional<QString> textOf(const std::function<QString()> &read)
{
    try {
        const QString t = read();
        check(isTrimmed(t));
        return t;
    } catch (const UnreadableReply &) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<SignInReply> reply;
    try {
        reply.emplace(body);
    } catch (const UnreadableReply &) {
        return 0;
    }

    // The keys in the order the exchange reads them.
    const auto results = textOf([&] { return reply->Text(QStringLiteral("results")); });
    const auto records = textOf([&] { return reply->Text(QStringLiteral("records")); });
    const auto msg = textOf([&] { return reply->Text(QStringLiteral("msg")); });
    const auto serverDate = textOf([&] { return reply->Text(QStringLiteral("serverdate")); });
    if (results && records) {
        try {
            const bool accepts = ServiceAccepts(*results, *records);
            check(!accepts || *results == u"1");
        } catch (const ConversionError &) {
        }
    }
    if (serverDate)
        (void)ComputerDateDiffers(QDate(2024, 3, 15), *serverDate);
    (void)msg;

    std::optional<QJsonObject> row;
    try {
        row = reply->FirstRow();
    } catch (const UnreadableReply &) {
    }
    if (row) {
        for (const char *key : {"type21_value3", "company", "mapApi", "type21_value1"}) {
            const auto value = textOf([&] { return SignInReply::TextOf(*row, QString::fromLatin1(key)); });
            if (!value)
                continue;
            const QString address = TrackingServerAddress(*value);
            check(address.size() >= 7);
            (void)ConsentGiven(*value);
        }
        // Every key of the row, whatever its name.
        for (const QString &key : row->keys())
            (void)textOf([&] { return SignInReply::TextOf(*row, key); });
    }
    return 0;
}
