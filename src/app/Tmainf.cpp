#include "app/Tmainf.h"

#include "app/OperatorAwareness.h"
#include "app/TrayNotifier.h"

#include "link/ManLink.h"
#include "map/MapButtons.h"
#include "map/WebMapPage.h"
#include "signin/PasswordProtection.h"
#include "signin/SecretStore.h"
#include "signin/SignInContext.h"
#include "signin/Tloginf.h"
#include "signin/WebPost.h"
#include "update/WebUpdate.h"
#include "map/PeriodicRefresh.h"
#include "settings/SettingsPanel.h"
#include "staff/StaffPanel.h"
#include "store/Query.h"
#include "store/Tdmf.h"
#include "ui_mainf.h"
#include "util/GlobalModule.h"
#include "util/MessageSink.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTcpSocket>
#include <QWheelEvent>

namespace rt {

namespace {
const QString kHelpText = QStringLiteral(
    "지도를 왼쪽마우스 더블클릭하면 지도가 확대, 오른쪽마우스 클릭하면 중심으로 이동, "
    "휠을 위로돌리면 확대, 휠을 아래로 돌리면 축소됩니다.");
} // namespace

Tmainf::Tmainf(MainContext ctx, QWidget *parent)
    : QMainWindow(parent), m_ctx(std::move(ctx)), m_ui(std::make_unique<Ui::Tmainf>()),
      m_log(m_ctx.programFolder, m_ctx.clock), m_runners(m_log)
{
    m_ui->setupUi(this);
    m_ui->ProgressBar1->hide();

    auto *bar = m_ui->StatusBar1;
    bar->setSizeGripEnabled(false);
    const int widths[] = {80, 120, 0};
    for (int i = 0; i < 3; ++i) {
        m_statusPanels[i] = new QLabel(bar);
        m_statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_statusPanels[i]->setTextFormat(Qt::PlainText);
        if (widths[i])
            m_statusPanels[i]->setFixedWidth(widths[i]);
        bar->addWidget(m_statusPanels[i], widths[i] ? 0 : 1);
    }
    m_statusPanels[1]->setText(m_ctx.site.supportPhone);
    m_statusPanels[2]->setText(kHelpText);

    m_ui->AdvSplitter1->setSizes({229, 1264 - 229 - 6});
    m_ui->AdvSplitter1->setStretchFactor(1, 1);

    m_web = std::make_unique<WebMapPage>(m_ui->pnlmap);
    m_web->setLog([this](const QString &text) { m_log.WriteLog(text); });
    m_page = m_web.get();

    m_staff = new StaffPanel(*m_page, m_ui->pnlman);
    m_ui->pnlman->layout()->addWidget(m_staff);
    m_settings = new SettingsPanel(session, m_ctx.dm, *m_page, [this] {
        if (ManView)
            ManView();
    }, m_ui->centralwidget);
    connect(m_ui->btn_setup_show, &QPushButton::clicked, m_settings,
            &SettingsPanel::btn_setup_showClick);

    m_buttons = std::make_unique<MapButtons>(session, m_ctx.dm, *m_page, m_ctx.messages);
    m_buttons->paintSaveButton = [this](bool saveMode) {
        m_ui->btnmapsave->setStyleSheet(saveMode ? QStringLiteral("background-color: maroon; color: white;")
                                                 : QStringLiteral("background-color: silver;"));
    };
    m_buttons->paintSaveButton(false);
    for (QPushButton *b : {m_ui->btnmap1, m_ui->btnmap2, m_ui->btnmap3, m_ui->btnmap4, m_ui->btnmap5})
        connect(b, &QPushButton::clicked, this,
                [this, b] { m_buttons->btnmap1Click(b->property("tag").toInt()); });
    connect(m_ui->btnmapsave, &QPushButton::clicked, this, [this] { m_buttons->btnmapsaveClick(); });
    connect(m_ui->btnxyview, &QPushButton::clicked, this, [this] { m_buttons->btnxyviewClick(); });
    // The new width is applied when the mouse button is released; the click
    // that ends the drag then remembers it.
    connect(m_ui->AdvSplitter1, &QSplitter::splitterMoved, this,
            [this] { m_buttons->AdvSplitter1Moved(m_ui->pnlman->width()); });
    m_ui->AdvSplitter1->handle(1)->installEventFilter(this);

    LoginTimer.setSingleShot(true);
    LoginTimer.setInterval(1000);
    connect(&LoginTimer, &QTimer::timeout, this, &Tmainf::LoginTimerTimer);
    // Both form posts report their errors to nobody: the callers decide by
    // the result, and a network failure is never shown during the sign-in.
    Win_WebPost1 = std::make_unique<TWebPost>(this);
    mapApi_WebPost1 = std::make_unique<TWebPost>(this);
    for (TWebPost *post : {Win_WebPost1.get(), mapApi_WebPost1.get()}) {
        post->Agent = QStringLiteral("WebPost");
        post->Port = 0;
        post->TimeOut = 5000;
    }

    m_link = std::make_unique<ManLink>(
        LinkContext{session, m_ctx.dm, m_runners, *m_page, m_ctx.messages, m_ctx.clock,
                    m_ctx.site.linkCodePage, TimerRefresh,
                    [this](bool accepted) { SetLinkPanel(accepted); },
                    [this](const QString &phone) { return m_staff->grid().FindListed(phone); },
                    m_ctx.site.maxStaff,
                    [this] { m_aware->LineReceived(); },
                    [this](QStringView phone) { m_aware->StaffStored(phone); }},
        this);
    m_notifier = std::make_unique<TrayNotifier>();
    m_aware = std::make_unique<OperatorAwareness>(
        OperatorAwareness::Context{session, m_ctx.site, m_ctx.clock, m_log, *m_staff, *m_ui->pnlconnect,
                                   *m_notifier,
                                   [this] { m_link->ManClientSocketError(QAbstractSocket::SocketTimeoutError); }},
        this);

    WebUpdate1 = std::make_unique<WebUpdate>(m_ctx.site, m_ctx.programFolder,
                                             FileVersionText(m_ctx.programFile), this);
    WebUpdate1->setLog([this](const QString &text) { m_log.WriteLog(text); });
    connect(WebUpdate1.get(), &WebUpdate::Status, this, &Tmainf::WebUpdate1Status);
    connect(WebUpdate1.get(), &WebUpdate::FileProgress, this, &Tmainf::WebUpdate1FileProgress);
    connect(WebUpdate1.get(), &WebUpdate::Success, this, &Tmainf::WebUpdate1Success);
    connect(WebUpdate1.get(), &WebUpdate::AppRestart, this, &Tmainf::WebUpdate1AppRestart);
    connect(WebUpdate1.get(), &WebUpdate::AppDoClose, this, &Tmainf::WebUpdate1AppDoClose);

    m_refresh = std::make_unique<PeriodicRefresh>(
        session, m_ctx.dm, m_runners, *m_page, m_staff->grid(), TimerRefresh,
        [this](const QString &count) { m_staff->SetCount(count); });
    TimerRefresh.setInterval(8000);
    connect(&TimerRefresh, &QTimer::timeout, this, [this] { m_refresh->TimerRefreshTimer(); });
    TimerRefresh.start();

    connect(m_ui->btnclose, &QPushButton::clicked, this, &Tmainf::btncloseClick);
    SetLinkPanel(false);

    UpdateCheck = [this] {
        WebUpdate1->DoUpdate();
        // An update that ended without a restart leaves the monitor to run
        // as usual, so its quit asks the question again.
        if (!m_closingForUpdate)
            session.UpdateBusy = false;
    };
    m_secrets = std::make_unique<SecretStore>(QString::fromLatin1(PasswordKeyStore::Service));
    m_keys = std::make_unique<PasswordKeyStore>(DefaultKeyFolder(), m_secrets.get(), &m_log);
    SignInDialog = [this] {
        Tloginf dialog(this, SignInContext{session, m_ctx.dm, m_runners, m_ctx.messages, m_ctx.site,
                                           m_ctx.clock, *Win_WebPost1, *mapApi_WebPost1,
                                           DefaultKeyFolder(), 5000, 15000, m_keys.get()});
        dialog.exec();
    };
    NavigateMap = [this](const QString &url) { m_web->ShowAndNavigate(url); };
    StartLink = [this](const QString &address) {
        m_link->Start(address, quint16(m_ctx.site.linkPort));
    };
    ManView = [this] { m_link->ManView(); };

    for (const QString &problem : m_ctx.site.problems)
        m_log.WriteLog(problem);

    qApp->installEventFilter(this);
    FormCreate();
}

Tmainf::~Tmainf()
{
    qApp->removeEventFilter(this);
    // Input stops first; then the grid lets go of the ages it reads before
    // their owner goes, since the grid's widgets outlive the members.
    m_link.reset();
    m_refresh.reset();
    if (m_aware)
        m_staff->grid().SetAges(nullptr, m_ctx.site.staleAfterSeconds);
    m_aware.reset();
}

QLabel *Tmainf::statusPanel(int index) const { return m_statusPanels[index]; }

void Tmainf::SetLinkPanel(bool accepted)
{
    QPalette p = m_ui->pnlconnect->palette();
    p.setColor(QPalette::Window, accepted ? QColor(Qt::blue) : QColor(Qt::red));
    p.setColor(QPalette::WindowText, QColor(Qt::yellow));
    m_ui->pnlconnect->setPalette(p);
    if (m_aware)
        m_aware->LinkPanelChanged(accepted);
}

void Tmainf::FormCreate()
{
    session.UpdateBusy = true;
    LoginTimer.stop();
}

void Tmainf::FormShow()
{
    setWindowTitle(QStringLiteral("직원 관제 모니터") + QStringLiteral(" VER:") +
                   FileVersionText(m_ctx.programFile));
    session.LinkAccepted = false;
    session.LinkConnected = false;
    m_link->ManClientSocket().abort();
    m_staff->ClearDetails();
    session.ManPanelWidth = 229;
    m_settings->SettingsLoad();
    try {
        m_web->SetUpHidden();
    } catch (...) {
    }
}

void Tmainf::WebUpdate1Status(const QString &, int code, int)
{
    try {
        switch (code) {
        case 1:
        case 2:
        case 4:
            session.UpdateBusy = false;
            LoginTimer.start();
            break;
        case 5:
            m_ui->ProgressBar1->show();
            session.UpdateBusy = true;
            break;
        default:
            break;
        }
    } catch (...) {
    }
}

void Tmainf::WebUpdate1FileProgress(const QString &, qint64 size, qint64 position)
{
    // The bar counts kilobytes so that files past 2 GiB still fit its range.
    m_ui->ProgressBar1->setMaximum(int(std::min<qint64>(size / 1024 + 1, INT_MAX)));
    m_ui->ProgressBar1->setValue(int(std::min<qint64>(position / 1024, INT_MAX)));
}

void Tmainf::WebUpdate1Success() { LoginTimer.start(); }

void Tmainf::WebUpdate1AppRestart(bool *) {}

void Tmainf::WebUpdate1AppDoClose()
{
    m_closingForUpdate = true;
    close();
}

void Tmainf::FormActivate()
{
    if (UpdateCheck)
        UpdateCheck();
}

void Tmainf::LoginTimerTimer()
{
    LoginTimer.stop();
    try {
        if (SignInDialog)
            SignInDialog();
        if (session.MapPageUrl.size() < 10) {
            if (session.AuthFlag == u"T")
                ShowMessageKind(m_ctx.messages, QStringLiteral("인증실패"), 1,
                                QStringLiteral("지도 데이터를 정상적으로 가져올 수 없습니다.") + u'\r' +
                                    QStringLiteral("동일 문제 발생시 관리지점으로 문의바랍니다."));
            close();
            return;
        }
        if (session.AuthFlag != u"T") {
            close();
            return;
        }
        try {
            if (NavigateMap)
                NavigateMap(session.MapPageUrl);
        } catch (...) {
        }
        if (StartLink)
            StartLink(session.ServerAddress);
    } catch (...) {
    }
}

void Tmainf::btncloseClick() { close(); }

bool Tmainf::FormCloseQuery()
{
    if (session.UpdateBusy)
        return true;
    if (session.AuthFlag != u"T")
        return true;
    const int answer = m_ctx.messages.show({QStringLiteral("배달관제모니터"),
                                            QStringLiteral("정말로 종료합니까?"), MessageIcon::None,
                                            MessageButtons::YesNo});
    if (answer != IDYES)
        return false;
    // No report may come in after the staff are marked disconnected: reading
    // the page centre below lets events run, and a report handled then
    // would be saved as connected.
    StopLink();
    Query q(m_ctx.dm.db());
    try {
        q.Prepare(m_ctx.dm.store().disconnectAll, {});
        q.ExecSQL();
    } catch (...) {
    }
    return true;
}

void Tmainf::StopLink()
{
    // Quietly: no link-lost steps, no reconnect, nothing more read.
    QTcpSocket &socket = m_link->ManClientSocket();
    socket.blockSignals(true);
    socket.abort();
    m_link->TimerMan().stop();
    m_link->TailTimer().stop();
}

void Tmainf::FormClose()
{
    try {
        const std::optional<PageCentre> centre = m_page->ReadPageCentre();
        if (centre && !Trim(centre->x).isEmpty() && !Trim(centre->y).isEmpty()) {
            MapView &v = m_ctx.dm.CurrentView;
            const int x = int(TextToInt(centre->x));
            const int y = int(TextToInt(centre->y));
            v.MINX = x;
            v.MAXX = x;
            v.MINY = y;
            v.MAXY = y;
            m_ctx.dm.SaveViews();
        }
    } catch (...) {
    }
}

void Tmainf::showEvent(QShowEvent *event)
{
    if (!m_shown) {
        m_shown = true;
        FormShow();
        // A desktop without a window manager, or one that refuses to hand
        // the focus to a new window, never activates it; the check must
        // still run, or the sign-in never comes.
        QTimer::singleShot(1000, this, [this] {
            if (!m_activated) {
                m_activated = true;
                FormActivate();
            }
        });
    }
    QMainWindow::showEvent(event);
}

bool Tmainf::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && !m_activated) {
        // Focus coming back from our own dialogs activates the window again;
        // the check runs once per start. It is queued so that it runs after
        // the activation has been handled, with the window already painted.
        m_activated = true;
        QTimer::singleShot(0, this, &Tmainf::FormActivate);
    }
    return QMainWindow::event(event);
}

void Tmainf::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    // Nothing may start after the window has agreed to close.
    LoginTimer.stop();
    TimerRefresh.stop();
    StopLink();
    event->accept();
}

bool Tmainf::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->AdvSplitter1->handle(1) && event->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, [this] { m_buttons->AdvSplitter1Click(m_ui->pnlman->width()); });
    // Every wheel turn over the window becomes one Up or Down key press for
    // the focused control (normally the map, which zooms on those keys); the
    // wheel event then goes on as usual.
    if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int delta = wheel->angleDelta().y();
        if (delta != 0) {
            if (QWidget *target = QApplication::focusWidget()) {
                const int key = delta > 0 ? Qt::Key_Up : Qt::Key_Down;
                QKeyEvent *press = new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier);
                QApplication::postEvent(target, press);
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace rt
