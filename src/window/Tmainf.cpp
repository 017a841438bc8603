#include "window/Tmainf.h"

#include "core/RiderChoice.h"
#include "trail/Replay.h"
#include "trail/ReplayPanel.h"
#include "trail/RiderTrail.h"
#include "window/DeferredWebPage.h"
#include "window/ShiftSupport.h"

#include "history/DayExport.h"
#include "history/History.h"
#include "historyui/DayHistoryWindow.h"
#include "link/ManLink.h"
#include "map/MapButtons.h"
#include "map/WebMapPage.h"
#include "settings/SettingsPanel.h"
#include "signin/SignInContext.h"
#include "signin/Tloginf.h"
#include "staff/NearestDialog.h"
#include "staff/StaffPanel.h"
#include "store/Tdmf.h"
#include "ui_mainf.h"
#include "ui_staffpanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QWheelEvent>

namespace rt {

namespace {
const QString kHelpText = QStringLiteral(
    "지도를 왼쪽마우스 더블클릭하면 지도가 확대, 오른쪽마우스 클릭하면 중심으로 이동, "
    "휠을 위로돌리면 확대, 휠을 아래로 돌리면 축소됩니다.");
} // namespace

Tmainf::Tmainf(Monitor &monitor, MainContext ctx, QWidget *parent)
    : QMainWindow(parent), m_monitor(monitor), m_ctx(std::move(ctx)), m_ui(std::make_unique<Ui::Tmainf>())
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
    m_statusPanels[1]->setText(basics().site.supportPhone);
    m_statusPanels[2]->setText(kHelpText);
    // The last alarm stays in words at the right end, beside its sound.
    m_alarmPanel = new QLabel(bar);
    m_alarmPanel->setObjectName(QStringLiteral("pnlalarm"));
    m_alarmPanel->setTextFormat(Qt::PlainText);
    bar->addPermanentWidget(m_alarmPanel);

    if (m_ctx.makePage) {
        m_ownPage = m_ctx.makePage(m_ui->pnlmap);
    } else {
        auto web = std::make_unique<DeferredWebPage>(m_ui->pnlmap);
        m_web = web.get();
        m_ownPage = std::move(web);
    }
    m_page = m_ownPage.get();

    m_staff = new StaffPanel(m_monitor.grid(), *m_page, m_ui->pnlman);
    m_ui->pnlman->layout()->addWidget(m_staff);

    MainSequence &seq = m_monitor.sequence();
    Session &session = m_monitor.session();
    if (m_web)
        m_web->setLog([this](const QString &text) { sequence().log().WriteLog(text); });
    // The list chooses through the monitor's one choice, and shows it
    // whoever made it.
    RiderChoice &choice = seq.choice();
    m_staff->riderChosen = [&choice](const QString &phone) {
        if (phone.isEmpty())
            choice.Clear();
        else
            choice.Choose(phone);
    };
    connect(&choice, &RiderChoice::changed, this,
            [this](const QString &phone) { m_staff->ShowChosen(phone); });

    m_settings = new SettingsPanel(
        session, basics().dm, *m_page, [&seq] { seq.ManView(); }, m_ui->centralwidget);
    connect(m_ui->btn_setup_show, &QPushButton::clicked, m_settings, &SettingsPanel::btn_setup_showClick);

    // The save button's look is the screen look's (ShiftSupport paints it,
    // in the day look as it always was).
    MapButtons &buttons = m_monitor.mapButtons();
    for (QPushButton *b : {m_ui->btnmap1, m_ui->btnmap2, m_ui->btnmap3, m_ui->btnmap4, m_ui->btnmap5})
        connect(b, &QPushButton::clicked, this,
                [&buttons, b] { buttons.btnmap1Click(b->property("tag").toInt()); });
    connect(m_ui->btnmapsave, &QPushButton::clicked, this, [&buttons] { buttons.btnmapsaveClick(); });
    connect(m_ui->btnxyview, &QPushButton::clicked, this, [&buttons] { buttons.btnxyviewClick(); });
    // The new width is applied when the mouse button is released; the click
    // that ends the drag then remembers it.
    connect(m_ui->AdvSplitter1, &QSplitter::splitterMoved, this,
            [this, &buttons] { buttons.AdvSplitter1Moved(m_ui->pnlman->width()); });
    m_ui->AdvSplitter1->handle(1)->installEventFilter(this);

    // What the awareness tells: the link panel, the count below the list,
    // the last alarm in words.
    OperatorAwareness &aware = m_monitor.awareness();
    m_linkPanel = std::make_unique<LinkPanel>(*m_ui->pnlconnect);
    connect(&aware, &OperatorAwareness::linkLookShown, this,
            [this](LinkLook look) { m_linkPanel->Show(look); });
    connect(&aware, &OperatorAwareness::countChanged, this,
            [this](const AgeSummary &summary) { m_staff->SetCount(StaffCountText(summary)); });
    // The words are told to a screen reader as the link panel's state is.
    connect(&aware, &OperatorAwareness::alarmTextChanged, this, [this](const QString &text) {
        m_alarmPanel->setText(text);
        m_shift->announcer().Changed(m_alarmPanel, text);
    });
    m_settings->ShowAlarmMuted(aware.shopAlarms().Muted());
    m_settings->alarmMuteChanged = [this](bool on) { m_monitor.SetAlarmMuted(on); };

    connect(m_ui->btnnearest, &QPushButton::clicked, this, &Tmainf::btnnearestClick);
    auto *nearest = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    nearest->setContext(Qt::WindowShortcut);
    connect(nearest, &QShortcut::activated, this, &Tmainf::btnnearestClick);

    connect(m_ui->btnclose, &QPushButton::clicked, this, &Tmainf::btncloseClick);

    connect(m_ui->btnhistory, &QPushButton::clicked, this, &Tmainf::btnhistoryClick);
    auto *historyKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    connect(historyKey, &QShortcut::activated, this, &Tmainf::btnhistoryClick);
    // The history's troubles stay in the status bar until it writes again.
    connect(&seq.history(), &History::notice, this, [this](const QString &, const QString &status) {
        if (status.isEmpty())
            return;
        m_statusPanels[2]->setText(status);
        if (status == History::resumedText())
            QTimer::singleShot(30000, this, [this] {
                if (m_statusPanels[2]->text() == History::resumedText())
                    m_statusPanels[2]->setText(kHelpText);
            });
    });

    qApp->installEventFilter(this);

    m_shift = std::make_unique<ShiftSupport>(*this, basics().dm.iniPath(), basics().clock);

    // The panel opens as wide as the list needs to show every column whole,
    // in the frame the look gives it; a width the user drags to wins from
    // then on.
    const int listWidth = m_staff->ListWidth();
    m_ui->AdvSplitter1->setSizes({listWidth, width() - listWidth - m_ui->AdvSplitter1->handleWidth()});
    m_ui->AdvSplitter1->setStretchFactor(1, 1);

    m_attachment = m_monitor.Attach(*this, *m_page);
    // The panel as the link stands now: red until the server accepts.
    seq.SetLinkPanel(false);
}

Tmainf::~Tmainf()
{
    qApp->removeEventFilter(this);
    m_shift.reset();
    // The monitor stays; from here on nothing it does reaches the window.
    m_attachment = {};
    m_monitor.mapButtons().paintSaveButton = nullptr;
}

void Tmainf::placeOnFirstShow(QWidget *window)
{
    // Centred on this window the first time; from then on where the user
    // last put it, which a window keeps while it is hidden.
    if (window->property("rtPlaced").toBool())
        return;
    window->setProperty("rtPlaced", true);
    window->ensurePolished();
    const QRect over = frameGeometry();
    QRect at(QPoint(), window->testAttribute(Qt::WA_Resized) || window->isVisible() ? window->size()
                                                                                    : window->sizeHint());
    at.moveCenter(over.center());
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        at.moveLeft(qBound(avail.left(), at.left(), qMax(avail.left(), avail.right() - at.width())));
        at.moveTop(qBound(avail.top(), at.top(), qMax(avail.top(), avail.bottom() - at.height())));
    }
    window->move(at.topLeft());
}

QLabel *Tmainf::statusPanel(int index) const { return m_statusPanels[index]; }

WebMapPage *Tmainf::webPage() { return m_web ? &m_web->web() : nullptr; }

void Tmainf::Activated()
{
    sequence().FormActivate();
    // The update check has ended, and the sign-in timer runs: the browser
    // engine starts in that wait, so that neither the window nor the sign-in
    // waits for it, and the map page after the sign-in does not either. A
    // window already closing (for an update) needs no browser.
    if (m_web)
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                m_web->web();
        });
}

void Tmainf::SetCaption(const QString &caption) { setWindowTitle(caption); }

void Tmainf::ClearDetails() { m_staff->ClearDetails(); }

void Tmainf::LoadMarkerLook() { m_settings->SettingsLoad(); }

void Tmainf::SetUpMapHidden()
{
    if (m_web)
        m_web->SetUpHidden();
}

void Tmainf::ShowSignIn(const SignInContext &context)
{
    Tloginf dialog(this, context);
    NameForScreenReaders(&dialog);
    dialog.exec();
}

void Tmainf::ShowAndNavigate(const QString &url)
{
    if (m_web)
        m_web->ShowAndNavigate(url);
    m_shift->PageRequested();
}

void Tmainf::ShowProgress() { m_ui->ProgressBar1->show(); }

void Tmainf::SetProgress(int maximum, int value)
{
    m_ui->ProgressBar1->setMaximum(maximum);
    m_ui->ProgressBar1->setValue(value);
}

void Tmainf::SetStaffCount()
{
    // The awareness has just shown its fuller count for the rebuilt list;
    // it is told to a screen reader as it reads below the list.
    m_shift->announcer().Changed(m_staff->ui()->pnlmancount, m_staff->ui()->pnlmancount->text());
}

void Tmainf::CloseWindow() { close(); }

void Tmainf::btncloseClick() { close(); }

void Tmainf::btnnearestClick()
{
    if (NearestDialog *open = nearestDialog()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto *dialog = new NearestDialog(RankNearestToPageCentre(m_staff->grid(), *m_page),
                                     basics().clock.epochMs(), *m_page, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->riderChosen = [this](const QString &phone) { sequence().choice().Choose(phone); };
    dialog->open();
}

NearestDialog *Tmainf::nearestDialog() const
{
    NearestDialog *d = findChild<NearestDialog *>(QString(), Qt::FindDirectChildrenOnly);
    return d && d->isVisible() ? d : nullptr;
}

void Tmainf::ShowReplay(QDate day, const QString &phone)
{
    if (!m_replayPanel)
        m_replayPanel = new ReplayPanel(sequence().replay(), this);
    // Placed once shown, at the size the day's riders give it.
    m_replayPanel->Open(day, phone);
    placeOnFirstShow(m_replayPanel);
}

void Tmainf::btnhistoryClick()
{
    if (!m_history) {
        m_history = new DayHistoryWindow({sequence().history(), basics().programFolder,
                                          RulesOf(basics().site), basics().clock,
                                          basics().site.historyKeepDays},
                                         this);
        // A rider no longer listed can be chosen too: its trail is the way
        // the day kept, and the details say it is not listed.
        connect(m_history, &DayHistoryWindow::riderChosen, this,
                [this](const QString &phone) { sequence().choice().Choose(phone); });
        connect(m_history, &DayHistoryWindow::replayAsked, this, &Tmainf::ShowReplay);
        m_history->showDay(basics().clock.now().date());
    } else {
        m_history->showDay(m_history->day());
    }
    placeOnFirstShow(m_history);
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
}

void Tmainf::showEvent(QShowEvent *event)
{
    if (!m_shown) {
        m_shown = true;
        sequence().FormShow();
        // The width the panel opens with is the one remembered until the
        // user drags the splitter.
        m_monitor.session().ManPanelWidth = m_staff->ListWidth();
        // A desktop without a window manager, or one that refuses to hand
        // the focus to a new window, never activates it; the check must
        // still run, or the sign-in never comes.
        QTimer::singleShot(1000, this, [this] {
            if (!m_activated) {
                m_activated = true;
                Activated();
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
        QTimer::singleShot(0, this, &Tmainf::Activated);
    }
    return QMainWindow::event(event);
}

void Tmainf::closeEvent(QCloseEvent *event)
{
    if (!sequence().CloseRequested()) {
        event->ignore();
        return;
    }
    event->accept();
}

bool Tmainf::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->AdvSplitter1->handle(1) && event->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, [this] { mapButtons().AdvSplitter1Click(m_ui->pnlman->width()); });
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

void Tmainf::EchoStatusText(const QString &text) { m_statusPanels[1]->setText(text); }

QString Tmainf::ActivePageCaption() const { return {}; }

} // namespace rt
