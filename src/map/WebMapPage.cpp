#include "map/WebMapPage.h"

#include "page/PageScript.h"
#include "page/PageScriptReader.h"

#include <QEventLoop>
#include <QLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

namespace rt {

namespace {

// A shared script is handed over once it reaches this size, so that a burst
// of statements never becomes one huge message to the renderer.
constexpr qsizetype kMaxScriptChars = qsizetype(1) << 20;

// The page's console and script errors are its own business: the monitor
// shows and logs nothing of them. Its dialogs are answered at once as if
// cancelled: a dialog would run its own event loop until someone clicks it,
// and the tracking link would stand still meanwhile. The engine asks the
// confirm question for a page that wants to stop being left, too.
class QuietPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {
    }
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        return false;
    }
};

// The values of the first and second input element of the document, or null
// when either is missing.
const QString kReadCentreScript = QStringLiteral(
    "(function(){var l=document.getElementsByTagName('input');var a=l[0],b=l[1];"
    "if(!(a instanceof HTMLInputElement)||!(b instanceof HTMLInputElement))return null;"
    "return [String(a.value),String(b.value)];})()");

// The page's count of errors and the last few it keeps, as
// { count, recent: [{ n, text }] }, or null for a page that keeps none.
const QString kReadErrorsScript = QStringLiteral(
    "(function(){var e=window.pageErrors;"
    "if(!e||typeof e.count!=='number'||!Array.isArray(e.recent))return null;"
    "return {count:e.count,recent:e.recent.filter(function(r){return r&&typeof r.n==='number';})"
    ".map(function(r){return {n:r.n,text:String(r.text)};})};})()");

// A logged error text: one line, bounded.
constexpr qsizetype kMaxErrorChars = 300;

} // namespace

WebMapPage::WebMapPage(QWidget *pnlmap, QObject *parent) : QObject(parent), m_pnlmap(pnlmap)
{
    m_wb1 = new QWebEngineView(pnlmap);
    m_wb1->setObjectName(QStringLiteral("WB1"));
    // The page's own right click moves the map; the browser's menu (reload,
    // back, view source) has no place in the monitor.
    m_wb1->setContextMenuPolicy(Qt::PreventContextMenu);
    m_page = new QuietPage(m_wb1);
    // A failed navigation leaves the map area empty instead of showing the
    // engine's error page.
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Only remote pages are loaded; nothing local may reach local files or
    // send anything elsewhere.
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    m_wb1->setPage(m_page);

    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    connect(m_loadTimer, &QTimer::timeout, this, &WebMapPage::LoadLimitTimer);
    m_moveTimer = new QTimer(this);
    m_moveTimer->setSingleShot(true);
    m_moveTimer->setInterval(MoveFlushMs);
    connect(m_moveTimer, &QTimer::timeout, this, &WebMapPage::Flush);
    m_errorTimer = new QTimer(this);
    m_errorTimer->setInterval(PageErrorCheckMs);
    connect(m_errorTimer, &QTimer::timeout, this, &WebMapPage::CheckPageErrors);

    connect(m_page, &QWebEnginePage::loadStarted, this, &WebMapPage::WB1LoadStarted);
    connect(m_page, &QWebEnginePage::loadFinished, this, &WebMapPage::WB1LoadFinished);
    connect(m_wb1, &QObject::destroyed, this, &WebMapPage::WB1Destroyed);
    Fill();
}

WebMapPage::~WebMapPage()
{
    // Waits still running in nested loops must end now; they check that this
    // object still exists before they touch it again.
    m_state = LoadState::NoPage;
    m_scripts.clear();
    Q_EMIT loadSettled();
    if (m_wb1 && !m_wb1->parent())
        delete m_wb1.data();
}

QWebEngineView *WebMapPage::WB1() const { return m_wb1; }

void WebMapPage::Fill()
{
    if (!m_pnlmap || !m_wb1)
        return;
    if (m_wb1->parentWidget() != m_pnlmap)
        m_wb1->setParent(m_pnlmap);
    QLayout *layout = m_pnlmap->layout();
    if (!layout) {
        layout = new QVBoxLayout(m_pnlmap);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    if (layout->indexOf(m_wb1) < 0)
        layout->addWidget(m_wb1);
}

void WebMapPage::SetUpHidden()
{
    if (!m_wb1)
        return;
    Fill();
    m_wb1->hide();
}

void WebMapPage::ShowAndNavigate(const QString &url)
{
    if (!m_wb1)
        return;
    Fill();
    m_wb1->show();
    const QString text = url.trimmed();
    QUrl target(text, QUrl::TolerantMode);
    if (!text.isEmpty() && target.isRelative())
        target = QUrl::fromUserInput(text);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.isEmpty() || (scheme != u"http" && scheme != u"https")) {
        // Nothing that could ever load, or a page that could read this
        // computer's files or run as something else: a blank map area.
        if (!text.isEmpty() && m_log)
            m_log(QStringLiteral("Map page address refused (only http and https are loaded): ") + text);
        m_state = LoadState::Failed;
        DropPending();
        return;
    }
    // Loading from here on, not only from the engine's loadStarted, so that a
    // statement issued right after this call is kept for the page.
    m_state = LoadState::Loading;
    m_errorTimer->stop();
    m_centreUnanswered = false;
    ForgetShown();
    m_loadTimer->start(m_loadLimitMs);
    m_wb1->load(target);
}

void WebMapPage::RunPageScript(const QString &statement)
{
    if (!m_page || m_state == LoadState::NoPage || m_state == LoadState::Failed)
        return;
    if (m_state == LoadState::Loading && m_pendingChars + statement.size() > MaxPendingChars)
        return; // a flood while the page loads: the latest statements go
    Enqueue(statement);
}

std::optional<PageCentre> WebMapPage::ReadPageCentre()
{
    // Only a loaded page has a centre to give; a page still loading is not
    // waited for, so the caller can answer at once.
    if (!m_page || m_state != LoadState::Loaded)
        return std::nullopt;
    // A page that left the last read unanswered is not waited on again: every
    // wait would hold the link's lines for the whole limit. The reads answer
    // "no centre" at once until the page has answered that read.
    if (m_centreUnanswered)
        return std::nullopt;
    QPointer<WebMapPage> self(this);
    RunPageScript(PageScript::getPointCenter2());
    // Everything issued before, getPointCenter2 included, runs before the read.
    Flush();

    auto result = std::make_shared<std::optional<QVariant>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    connect(this, &WebMapPage::loadSettled, &loop, &QEventLoop::quit);
    QTimer::singleShot(ReadBackLimitMs, &loop, &QEventLoop::quit);
    m_page->runJavaScript(kReadCentreScript, 0, [result, waiting, self](const QVariant &value) {
        *result = value;
        if (waiting)
            waiting->quit();
        if (self)
            self->m_centreUnanswered = false;
    });
    if (!result->has_value())
        loop.exec();
    if (!self)
        return std::nullopt;
    if (!result->has_value()) {
        // Given up on; the answer, if it ever comes, clears this again.
        m_centreUnanswered = m_state == LoadState::Loaded;
        return std::nullopt;
    }

    const QVariantList values = (*result)->toList();
    if (values.size() != 2)
        return std::nullopt;
    return PageCentre{values[0].toString(), values[1].toString()};
}

void WebMapPage::FocusMap()
{
    if (!m_wb1 || m_state == LoadState::NoPage)
        return;
    m_wb1->setFocus(Qt::OtherFocusReason);
}

void WebMapPage::HasFunction(const QString &name, std::function<void(bool)> answer)
{
    // Only a plain name is asked about: the question is a script of its own.
    if (!PageScript::IsPlainName(name))
        return;
    if (!m_page || m_state == LoadState::NoPage || m_state == LoadState::Failed)
        return;
    if (m_state == LoadState::Loading) {
        m_asks.emplace_back(name, std::move(answer));
        return;
    }
    Ask(name, std::move(answer));
}

void WebMapPage::Ask(const QString &name, std::function<void(bool)> answer)
{
    // After what was issued before, so that it asks the page those statements met.
    Flush();
    // The engine may call back after this object is gone (see PageAnswer).
    QPointer<WebMapPage> self(this);
    m_page->runJavaScript(QStringLiteral("typeof ") + name + QStringLiteral("==='function'"), 0,
                          [self, answer = std::move(answer)](const QVariant &value) {
                              if (self && value.typeId() == QMetaType::Bool)
                                  answer(value.toBool());
                          });
}

void WebMapPage::MoveRider(const QString &phone, const QString &statement)
{
    if (!m_page || m_state == LoadState::NoPage || m_state == LoadState::Failed)
        return;
    RiderMarker &marker = m_markers[phone];
    if (marker.waiting.isNull()) {
        if (marker.shownGeneration == m_shownGeneration && marker.shown == statement)
            return; // the page shows it already
        m_moved << phone;
    }
    marker.waiting = statement;
    if (m_state == LoadState::Loaded && !m_moveTimer->isActive())
        m_moveTimer->start();
}

void WebMapPage::TakeMoves()
{
    m_moveTimer->stop();
    for (const QString &phone : std::exchange(m_moved, {})) {
        RiderMarker &marker = m_markers[phone];
        Append(marker.waiting);
        marker.shown = std::exchange(marker.waiting, QString());
        marker.shownGeneration = m_shownGeneration;
    }
}

void WebMapPage::CheckPageErrors()
{
    if (!m_page || m_state != LoadState::Loaded)
        return;
    // After what was issued before, whose errors then count too.
    Flush();
    QPointer<WebMapPage> self(this);
    m_page->runJavaScript(kReadErrorsScript, 0, [self](const QVariant &read) {
        if (self)
            self->LogPageErrors(read);
    });
}

void WebMapPage::LogPageErrors(const QVariant &read)
{
    if (m_state != LoadState::Loaded || read.typeId() != QMetaType::QVariantMap || !m_log)
        return;
    const QVariantMap errors = read.toMap();
    const qint64 count = errors.value(QStringLiteral("count")).toLongLong();
    if (count < m_errorsLogged)
        m_errorsLogged = 0; // a page that started its count anew
    qint64 next = m_errorsLogged + 1;
    for (const QVariant &entry : errors.value(QStringLiteral("recent")).toList()) {
        const QVariantMap error = entry.toMap();
        const qint64 n = error.value(QStringLiteral("n")).toLongLong();
        if (n < next || n > count)
            continue;
        if (n > next)
            m_log(QStringLiteral("Map page: %1 more errors, not kept by the page").arg(n - next));
        QString text = error.value(QStringLiteral("text")).toString().simplified();
        if (text.size() > kMaxErrorChars)
            text = text.left(kMaxErrorChars) + QStringLiteral("...");
        m_log(QStringLiteral("Map page error: ") + text);
        next = n + 1;
    }
    if (count >= next)
        m_log(QStringLiteral("Map page: %1 more errors, not kept by the page").arg(count - next + 1));
    m_errorsLogged = count;
}

void WebMapPage::Enqueue(const QString &statement)
{
    TakeMoves();
    Append(statement);
    // Any other statement may place riders, or take the page elsewhere.
    ForgetShown();
    if (m_state == LoadState::Loaded) {
        if (m_scripts.size() > 1 || m_scripts.last().size() >= kMaxScriptChars)
            Flush();
        else
            PostFlush();
    }
}

void WebMapPage::Append(const QString &statement)
{
    m_pendingChars += statement.size();
    // Only a plain call shares a script: it can neither fail to parse nor
    // reach past its own try/catch.
    if (PageScript::IsPlainCall(statement)) {
        QString wrapped = QStringLiteral("try{") + statement + QStringLiteral("}catch(e){}\n");
        if (m_lastOpen && !m_scripts.isEmpty() && m_scripts.last().size() < kMaxScriptChars) {
            m_scripts.last() += wrapped;
        } else {
            m_scripts << wrapped;
            m_lastOpen = true;
        }
    } else {
        // Anything else runs as a script of its own, as the page would run it
        // alone: its failure, even a syntax error, stays its own.
        m_scripts << statement;
        m_lastOpen = false;
    }
}

void WebMapPage::PostFlush()
{
    if (m_flushPosted)
        return;
    m_flushPosted = true;
    // Statements issued in the same turn of the event loop go over together.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_flushPosted = false;
            Flush();
        },
        Qt::QueuedConnection);
}

void WebMapPage::Flush()
{
    if (!m_page || m_state != LoadState::Loaded)
        return;
    TakeMoves();
    if (m_scripts.isEmpty())
        return;
    const QStringList scripts = std::exchange(m_scripts, {});
    m_lastOpen = false;
    m_pendingChars = 0;
    for (const QString &script : scripts)
        m_page->runJavaScript(script);
}

void WebMapPage::DropPending()
{
    m_moveTimer->stop();
    m_moved.clear();
    m_markers.clear();
    m_asks.clear();
    m_scripts.clear();
    m_lastOpen = false;
    m_pendingChars = 0;
}

void WebMapPage::LoadLimitTimer()
{
    if (m_state != LoadState::Loading)
        return;
    // The page did not come in time: what waited for it is dropped, and so is
    // everything issued until it does come after all.
    m_state = LoadState::Failed;
    DropPending();
    Q_EMIT loadSettled();
}

void WebMapPage::WB1LoadStarted()
{
    if (m_state == LoadState::NoPage || m_state == LoadState::Loading)
        return;
    // The page loads anew by itself: kept statements wait for it again, as
    // long as the first load did.
    m_state = LoadState::Loading;
    m_errorTimer->stop();
    m_centreUnanswered = false;
    ForgetShown();
    m_loadTimer->start(m_loadLimitMs);
}

void WebMapPage::WB1LoadFinished(bool ok)
{
    if (m_state == LoadState::NoPage)
        return;
    m_loadTimer->stop();
    if (ok) {
        m_state = LoadState::Loaded;
        m_errorsLogged = 0;
        m_errorTimer->start();
        Flush();
        for (auto &[name, answer] : std::exchange(m_asks, {}))
            Ask(name, std::move(answer));
    } else {
        // What was waiting for this page will never run in it.
        m_state = LoadState::Failed;
        m_errorTimer->stop();
        DropPending();
    }
    Q_EMIT loadSettled();
}

void WebMapPage::WB1Destroyed()
{
    m_page = nullptr;
    m_state = LoadState::NoPage;
    DropPending();
    Q_EMIT loadSettled();
}

} // namespace rt
