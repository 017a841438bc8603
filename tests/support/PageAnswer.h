#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QVariant>
#include <QWebEnginePage>

#include <memory>
#include <optional>

namespace rt::test {

// The value of a script run in page, or nothing when the page gave no answer
// within ms (a page busy with a long backlog of statements).
//
// The engine keeps the callback until the page answers, however late, and
// when the page is destroyed first it calls every pending one with an empty
// value. So the callback owns what it writes: a reference to this frame or
// to the caller's data would be written through long after both are gone,
// into whatever the stack holds by then.
inline std::optional<QVariant> PageAnswer(QWebEnginePage &page, const QString &script, int ms)
{
    auto answer = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, 0, [answer](const QVariant &value) { *answer = value; });
    QElapsedTimer clock;
    clock.start();
    while (!answer->has_value() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return *answer;
}

} // namespace rt::test
