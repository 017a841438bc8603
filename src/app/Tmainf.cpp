#include "app/Tmainf.h"

#include "app/BeepSound.h"
#include "app/DeferredWebPage.h"
#include "app/OperatorAwareness.h"
#include "app/Replay.h"
#include "app/ReplayPanel.h"
#include "app/RiderTrail.h"
#include "app/ShiftSupport.h"
#include "app/TrayNotifier.h"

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
#include <QShortcut>
#include <QStatusBar>
#include <QWheelEvent>

namespace rt {

namespace {
const QString kHelpText = QStringLiteral(
    "지도를 왼쪽마우스 더블클릭하면 지도가 확대, 오른쪽마우스 클릭하면 중심으로 이동, "
    "휠을 위로돌리면 확대, 휠을 아래로 돌리면 축소됩니다.");
} // namespace

Tmainf::Tmainf(MainContext ctx, QWidget *parent)
    : QMainWindow(parent), m_ctx(std::move(ctx)), m_ui(std::make_unique<Ui::Tmainf>())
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

    m_staff = new StaffPanel(*m_page, m_ui->pnlman);
    m_ui->pnlman->layout()->addWidget(m_staff);
    // The panel opens as wide as the list needs to show every column whole;
    // a width the user drags to wins from then on.
    const int listWidth = m_staff->ListWidth();
    m_ui->AdvSplitter1->setSizes({listWidth, width() - listWidth - m_ui->AdvSplitter1->handleWidth()});
    m_ui->AdvSplitter1->setStretchFactor(1, 1);

    m_seq = std::make_unique<MainSequence>(MainSequence::Context{m_ctx, *m_page, m_staff->grid(), *this});
    Session &session = m_seq->session;
    if (m_web)
        m_web->setLog([this](const QString &text) { m_seq->log().WriteLog(text); });
    // The rider chosen in the list is the rider whose trail the map draws.
    m_staff->riderChosen = [this](const QString &phone) {
        if (phone.isEmpty())
            m_seq->trail().Clear();
        else
            m_seq->trail().Show(phone);
    };

    m_settings = new SettingsPanel(
        session, m_ctx.dm, *m_page, [this] { m_seq->ManView(); }, m_ui->centralwidget);
    connect(m_ui->btn_setup_show, &QPushButton::clicked, m_settings, &SettingsPanel::btn_setup_showClick);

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

    m_notifier = std::make_unique<TrayNotifier>();
    m_sound = std::make_unique<BeepSound>();
    // Without a sound device the alarms start muted, until the user says
    // otherwise in the settings panel.
    const QString ini = m_ctx.dm.iniPath();
    const bool muted = ReadAlarmMuted(ini, !HasSoundCard(QStringLiteral("/proc/asound/cards")));
    m_aware = std::make_unique<OperatorAwareness>(OperatorAwareness::Context{
        session, m_ctx.site, m_ctx.clock, m_seq->log(), *m_staff, *m_ui->pnlconnect, *m_notifier,
        [this] { m_seq->link().ManClientSocketError(QAbstractSocket::SocketTimeoutError); }, m_sound.get(),
        [this](const Alarm &alarm) {
            const QString at = m_ctx.clock.now().toString(QStringLiteral("HH:mm"));
            m_alarmPanel->setText(QStringLiteral("경보 ") + at + u' ' + alarm.text);
        },
        muted,
        [this](bool silent) {
            m_seq->history().event(silent ? LinkEvent::FeedSilent : LinkEvent::FeedBack,
                                   m_ctx.clock.epochMs());
        }});
    m_settings->ShowAlarmMuted(muted);
    m_settings->alarmMuteChanged = [this, ini](bool on) {
        m_aware->shopAlarms().SetMuted(on);
        if (!WriteAlarmMuted(ini, on))
            m_seq->log().WriteLog(QStringLiteral("RIDERTRAK.INI: 경보음 설정을 저장하지 못했습니다."));
    };

    connect(m_ui->btnnearest, &QPushButton::clicked, this, &Tmainf::btnnearestClick);
    auto *nearest = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    nearest->setContext(Qt::WindowShortcut);
    connect(nearest, &QShortcut::activated, this, &Tmainf::btnnearestClick);

    connect(m_ui->btnclose, &QPushButton::clicked, this, &Tmainf::btncloseClick);
    PaintLinkPanel(false);

    connect(m_ui->btnhistory, &QPushButton::clicked, this, &Tmainf::btnhistoryClick);
    auto *historyKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    connect(historyKey, &QShortcut::activated, this, &Tmainf::btnhistoryClick);
    // The history's troubles stay in the status bar until it writes again.
    connect(&m_seq->history(), &History::notice, this, [this](const QString &, const QString &status) {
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

    m_shift = std::make_unique<ShiftSupport>(*this, m_ctx.dm.iniPath(), m_ctx.clock);
}

Tmainf::~Tmainf()
{
    qApp->removeEventFilter(this);
    m_shift.reset();
    // Input stops first; then the grid lets go of the ages it reads before
    // their owner goes, since the grid's widgets outlive the members.
    m_seq->EndInput();
    if (m_aware)
        m_staff->grid().SetAges(nullptr, m_ctx.site.staleAfterSeconds);
    m_aware.reset();
    m_sound.reset();
    m_buttons.reset();
    m_seq.reset();
}

QLabel *Tmainf::statusPanel(int index) const { return m_statusPanels[index]; }

WebMapPage *Tmainf::webPage() { return m_web ? &m_web->web() : nullptr; }

void Tmainf::Activated()
{
    m_seq->FormActivate();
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

void Tmainf::PaintLinkPanel(bool accepted)
{
    QPalette p = m_ui->pnlconnect->palette();
    p.setColor(QPalette::Window, accepted ? QColor(Qt::blue) : QColor(Qt::red));
    p.setColor(QPalette::WindowText, QColor(Qt::yellow));
    m_ui->pnlconnect->setPalette(p);
    if (m_aware)
        m_aware->LinkPanelChanged(accepted);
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

void Tmainf::SetStaffCount(const QString &count)
{
    // The refresh's own count ("12명") gives way to the fuller one the
    // awareness works out from the rebuilt list.
    if (m_aware)
        m_aware->StaffListRebuilt();
    else
        m_staff->SetCount(count);
    // Told to a screen reader as it reads below the list.
    m_shift->announcer().Changed(m_staff->ui()->pnlmancount, m_staff->ui()->pnlmancount->text());
}

void Tmainf::LineReceived()
{
    if (m_aware)
        m_aware->LineReceived();
}

void Tmainf::StaffStored(QStringView phone)
{
    if (m_aware)
        m_aware->StaffStored(phone);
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
    auto *dialog = new NearestDialog(RankNearestToPageCentre(m_staff->grid(), *m_page), m_ctx.clock.epochMs(),
                                     *m_page, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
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
        m_replayPanel = new ReplayPanel(m_seq->replay(), this);
    m_replayPanel->Open(day, phone);
}

void Tmainf::btnhistoryClick()
{
    if (!m_history) {
        m_history = new DayHistoryWindow(
            {m_seq->history(), m_ctx.programFolder, RulesOf(m_ctx.site), m_ctx.clock}, this);
        connect(m_history, &DayHistoryWindow::riderChosen, this, [this](const QString &phone) {
            StaffGridModel &grid = m_staff->grid();
            for (int row = 1; row < grid.RowCount(); ++row) {
                if (grid.Cells(2, row).trimmed() == phone) {
                    // The list shows the grid through its search and sort.
                    m_staff->finder().SelectPhone(grid.Cells(2, row));
                    m_staff->grd_office_manClickCell(row, 2);
                    return;
                }
            }
            // A rider no longer listed still has the way the day kept.
            m_seq->trail().Show(phone);
        });
        connect(m_history, &DayHistoryWindow::replayAsked, this, &Tmainf::ShowReplay);
        m_history->showDay(m_ctx.clock.now().date());
    } else {
        m_history->showDay(m_history->day());
    }
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
}

void Tmainf::showEvent(QShowEvent *event)
{
    if (!m_shown) {
        m_shown = true;
        m_seq->FormShow();
        // The width the panel opens with is the one remembered until the
        // user drags the splitter.
        m_seq->session.ManPanelWidth = m_staff->ListWidth();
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
    if (!m_seq->CloseRequested()) {
        event->ignore();
        return;
    }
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

void Tmainf::EchoStatusText(const QString &text) { m_statusPanels[1]->setText(text); }

QString Tmainf::ActivePageCaption() const { return {}; }

} // namespace rt
