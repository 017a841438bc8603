#include "window/ShiftSupport.h"

#include "awareness/OperatorAwareness.h"
#include "desktop/LinkPanel.h"
#include "map/MapButtons.h"
#include "page/PageScript.h"
#include "settings/SettingsPanel.h"
#include "staff/StaffPanel.h"
#include "ui_mainf.h"
#include "ui_settingspanel.h"
#include "ui_staffpanel.h"
#include "util/Clock.h"
#include "util/ScreenPlace.h"
#include "window/Tmainf.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace rt {

namespace {

struct Names {
    const char *object;
    const char *name;
    const char *description;
};

// The controls the window makes in code, by object name. Those of the forms
// have their names and descriptions in the forms themselves. A label's text
// would do as its name while it has one; the value panels are empty at
// times, and a name that comes and goes helps nobody.
constexpr Names kNames[] = {
    {"pnlalarm", "경보", "마지막 경보의 시각과 내용"},
    {"StatusPanel0", "상태", "비어 있는 상태 칸"},
    {"StatusPanel1", "고객지원 전화번호", "문의할 고객지원 전화번호"},
    {"StatusPanel2", "지도 사용법", "마우스와 휠로 지도를 다루는 방법"},
    // the map's own window
    {"MapWindow", "지도 창", "따로 떼어 낸 지도. Ctrl+Shift+D: 주 창으로 되돌리기"},
};

QString u8(const char *text) { return QString::fromUtf8(text); }

// The monitor's own windows are plain widgets, which a screen reader would
// take for a filler inside some other window.
QAccessibleInterface *windowRole(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w || !w->isWindow())
        return nullptr;
    static const QLatin1String windows[] = {QLatin1String("DayHistoryWindow"),
                                            QLatin1String("RangeReportWindow"), QLatin1String("ReplayPanel"),
                                            QLatin1String("MapWindow")};
    for (const QLatin1String &name : windows)
        if (w->objectName() == name)
            return new QAccessibleWidget(w, QAccessible::Window);
    return nullptr;
}

// The key as the tooltip shows it, in the form the desktop writes keys.
QString keyText(const QKeySequence &key) { return key.toString(QKeySequence::NativeText); }

} // namespace

void NameForScreenReaders(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        for (const Names &n : kNames) {
            if (w->objectName() == QLatin1String(n.object)) {
                w->setAccessibleName(u8(n.name));
                w->setAccessibleDescription(u8(n.description));
                break;
            }
        }
    }
    // The splitters' handles and the scroll bars of the grid are made by Qt.
    for (QSplitter *splitter : root->findChildren<QSplitter *>()) {
        for (int i = 1; i < splitter->count(); ++i) {
            splitter->handle(i)->setAccessibleName(u8("경계 조절"));
            splitter->handle(i)->setAccessibleDescription(u8("직원 목록의 너비를 바꿉니다"));
        }
    }
    for (QAbstractItemView *view : root->findChildren<QAbstractItemView *>()) {
        const QString owner = view->accessibleName().isEmpty() ? u8("목록") : view->accessibleName();
        view->verticalScrollBar()->setAccessibleName(owner + u8(" 세로 스크롤"));
        view->horizontalScrollBar()->setAccessibleName(owner + u8(" 가로 스크롤"));
    }
}

// ---- announcements ----

StatusAnnouncer::StatusAnnouncer(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_gap.setSingleShot(true);
    connect(&m_gap, &QTimer::timeout, this, &StatusAnnouncer::GapTimer);
}

void StatusAnnouncer::Changed(QWidget *status, const QString &text)
{
    Pending *p = nullptr;
    for (Pending &each : m_statuses)
        if (each.status == status)
            p = &each;
    if (!p) {
        m_statuses.append({status, {}, 0, false, false});
        p = &m_statuses.last();
    }
    if (p->text == text && !p->waiting)
        return;
    p->text = text;
    const qint64 now = m_clock.epochMs();
    if (!p->told || now - p->lastMs >= MinGapMs) {
        tell(*p, now);
        return;
    }
    p->waiting = true;
    const qint64 left = MinGapMs - (now - p->lastMs);
    if (!m_gap.isActive() || m_gap.remainingTime() > left)
        m_gap.start(int(left));
}

void StatusAnnouncer::GapTimer()
{
    const qint64 now = m_clock.epochMs();
    qint64 next = -1;
    for (Pending &p : m_statuses) {
        if (!p.waiting)
            continue;
        if (now - p.lastMs >= MinGapMs)
            tell(p, now);
        else if (next < 0 || MinGapMs - (now - p.lastMs) < next)
            next = MinGapMs - (now - p.lastMs);
    }
    if (next >= 0)
        m_gap.start(int(next));
}

void StatusAnnouncer::tell(Pending &p, qint64 now)
{
    p.lastMs = now;
    p.told = true;
    p.waiting = false;
    if (!p.status)
        return;
    // A new description tells the screen reader by itself; the same text
    // again (a state that came back) is told with an event of our own.
    if (p.status->accessibleDescription() != p.text) {
        p.status->setAccessibleDescription(p.text);
        return;
    }
    QAccessibleEvent event(p.status.data(), QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

// ---- the shift's keys, look and map window ----

ShiftSupport::ShiftSupport(Tmainf &window, const QString &iniPath, const Clock &clock)
    : m_window(window), m_look(LookSettings(iniPath)), m_settings(iniPath), m_announcer(clock)
{
    Ui::Tmainf *ui = window.ui();
    StaffPanel &staff = window.staffPanel();
    SettingsPanel &settings = window.settingsPanel();

    // Every action of the top bar has a key; the buttons keep their place
    // and the key presses the button, so both run the same handler.
    const QPushButton *views[] = {ui->btnmap1, ui->btnmap2, ui->btnmap3, ui->btnmap4, ui->btnmap5};
    for (int i = 0; i < 5; ++i) {
        QPushButton *b = const_cast<QPushButton *>(views[i]);
        addKey(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), b, u8("지도 보기 %1").arg(i + 1),
               [b] { b->click(); });
    }
    addKey(QKeySequence(Qt::CTRL | Qt::Key_S), ui->btnmapsave, u8("보기 저장 모드 켜기/끄기"),
           [ui] { ui->btnmapsave->click(); });
    addKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), ui->btnxyview, u8("중심좌표 확인"),
           [ui] { ui->btnxyview->click(); });
    addKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), ui->btn_setup_show, u8("설정"), [ui, &settings] {
        ui->btn_setup_show->click();
        settings.ui()->cbx_imansize->setFocus(Qt::ShortcutFocusReason);
    });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Q), ui->btnclose, u8("종료"), [ui] { ui->btnclose->click(); });
    addKey(QKeySequence(Qt::Key_F6), nullptr, {}, [this] { CycleFocus(1); });
    addKey(QKeySequence(Qt::SHIFT | Qt::Key_F6), nullptr, {}, [this] { CycleFocus(-1); });
    addKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), nullptr, {}, [this] { m_look.Toggle(); });
    addKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), ui->pnlmap, u8("지도 분리"),
           [this] { ToggleMapWindow(); });
    staff.ui()->txtmansearch->setToolTip(u8("직원 검색 (%1)").arg(keyText(QKeySequence::Find)));
    staff.ui()->grd_office_man->setToolTip(u8("직원 목록 (%1) · Enter: 지도 이동").arg(keyText(Qt::Key_F6)));
    ui->pnlconnect->setToolTip(
        u8("서버 연결 상태 · 화면 모드 %1").arg(keyText(Qt::CTRL | Qt::SHIFT | Qt::Key_N)));
    settings.ui()->cbx_theme->setToolTip(u8("화면 모드 (%1)").arg(keyText(Qt::CTRL | Qt::SHIFT | Qt::Key_N)));

    // Enter in the settings panel is "입 력", as the sign-in takes Enter
    // (see eventFilter: an open drop-down keeps its own Enter).
    settings.ui()->btn_setup_submit->setToolTip(u8("입력 (%1)").arg(keyText(Qt::Key_Return)));
    settings.ui()->btn_setup_hide->setToolTip(u8("닫기 (%1)").arg(keyText(Qt::Key_Escape)));
    // The settings panel closes with Esc, as it does with "닫 기".
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), &settings);
    close->setContext(Qt::WidgetWithChildrenShortcut);
    connect(close, &QShortcut::activated, &settings, [&settings, ui] {
        settings.btn_setup_hideClick();
        ui->pnlmap->setFocus(Qt::ShortcutFocusReason);
    });

    // The grid takes the keyboard when F6 brings it there (its keys come
    // through the application's filter below): moving through it shows the
    // rider's details as a click does, and Enter centres the map on the
    // rider as a double click does.

    // The screen look.
    connect(&m_look, &LookSwitcher::changed, this, &ShiftSupport::LookChanged);
    connect(&settings, &SettingsPanel::themeChosen, &m_look, &LookSwitcher::SetTheme);
    window.mapButtons().paintSaveButton = [this](bool saveMode) { paintSaveButton(saveMode); };
    m_look.ApplySaved();
    LookChanged(m_look.night());

    // The screen reader.
    static const bool windowsKnown = [] {
        QAccessible::installFactory(windowRole);
        return true;
    }();
    Q_UNUSED(windowsKnown);
    NameForScreenReaders(&window);
    connect(&window.awareness(), &OperatorAwareness::linkLookChanged, this, [this, ui](LinkLook look) {
        const char *texts[] = {"서버에 연결되지 않았습니다", "서버에 연결되었습니다",
                               "서버에서 받는 위치가 늦어지고 있습니다"};
        m_announcer.Changed(ui->pnlconnect, u8(texts[int(look)]));
    });

    // The map shows that it has the keyboard (F6, then Up zooms it) by a
    // ring: the panel's frame around the page, in the window's colour while
    // the focus is elsewhere.
    ui->pnlmap->setFrameStyle(QFrame::Box | QFrame::Plain);
    ui->pnlmap->setLineWidth(MapRingWidth);
    connect(qApp, &QApplication::focusChanged, this, &ShiftSupport::paintMapRing);

    // The map's keys reach it wherever it has the focus, in the main window
    // or in its own.
    qApp->installEventFilter(this);

    m_placeSave.setSingleShot(true);
    m_placeSave.setInterval(500);
    connect(&m_placeSave, &QTimer::timeout, this, &ShiftSupport::saveMapPlace);
    window.installEventFilter(this);
}

ShiftSupport::~ShiftSupport()
{
    qApp->removeEventFilter(this);
    m_window.mapButtons().paintSaveButton = [](bool) {};
    if (m_mapWindow) {
        m_mapWindow->removeEventFilter(this);
        // The map panel belongs to the main window to its end; the file
        // keeps the map in its own window for the next start.
        if (mapDetached()) {
            saveMapPlace();
            Attach(false);
        }
        delete m_mapWindow.data();
    }
}

void ShiftSupport::addKey(const QKeySequence &key, QWidget *shownOn, const QString &what,
                          std::function<void()> run)
{
    // Application-wide, so that the keys also work from the map's own window;
    // a modal dialog still holds them back.
    auto *shortcut = new QShortcut(key, &m_window);
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(run));
    if (shownOn)
        shownOn->setToolTip(what + u8(" (") + keyText(key) + u8(")"));
}

void ShiftSupport::CycleFocus(int step)
{
    StaffPanel &staff = m_window.staffPanel();
    QWidget *stops[] = {staff.ui()->grd_office_man, staff.ui()->txtmansearch, m_window.ui()->pnlmap};
    QWidget *focus = QApplication::focusWidget();
    int at = 2; // elsewhere counts as the map, so F6 starts with the list
    for (int i = 0; i < 3; ++i)
        if (focus && (focus == stops[i] || stops[i]->isAncestorOf(focus)))
            at = i;
    const int next = (at + step + 3) % 3;
    if (next == 2) {
        if (m_mapWindow && mapDetached())
            m_mapWindow->activateWindow();
        else
            m_window.activateWindow();
        // The page takes the keys where there is one; the panel holds the
        // focus until it is loaded.
        stops[2]->setFocus(Qt::OtherFocusReason);
        m_window.page().FocusMap();
        return;
    }
    m_window.activateWindow();
    QTableView *grid = staff.ui()->grd_office_man;
    if (next == 0 && !grid->currentIndex().isValid() && grid->model() && grid->model()->rowCount() > 0)
        grid->setCurrentIndex(grid->model()->index(0, 1));
    stops[next]->setFocus(Qt::OtherFocusReason);
    if (next == 1)
        staff.ui()->txtmansearch->selectAll();
}

bool ShiftSupport::eventFilter(QObject *watched, QEvent *event)
{
    StaffPanel &staff = m_window.staffPanel();
    if (watched == staff.ui()->grd_office_man && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        QTableView *grid = staff.ui()->grd_office_man;
        const int k = key->key();
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && grid->currentIndex().isValid()) {
            const int row = staff.finder().GridRow(grid->currentIndex());
            staff.grd_office_manClickCell(row, 1);
            staff.grd_office_manDblClickCell(row, 1);
            return true;
        }
        if (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp || k == Qt::Key_PageDown ||
            k == Qt::Key_Home || k == Qt::Key_End) {
            // The view moves first; the details follow the row it lands on.
            QTimer::singleShot(0, this, [this] {
                StaffPanel &s = m_window.staffPanel();
                const QModelIndex at = s.ui()->grd_office_man->currentIndex();
                if (at.isValid())
                    s.grd_office_manClickCell(s.finder().GridRow(at), 1);
            });
        }
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *w = static_cast<QWidget *>(watched);
        SettingsPanel &settings = m_window.settingsPanel();
        // A drop-down's list is a window of its own: its Enter chooses the
        // item and leaves the panel open.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && settings.isVisible() &&
            (w == &settings || settings.isAncestorOf(w)) && w->window() == settings.window() &&
            !QApplication::activePopupWidget()) {
            settings.ui()->btn_setup_submit->click();
            return true;
        }
    }
    // The map moves with the arrows while it has the keyboard: Left and
    // Right, and Up and Down with Shift (Up and Down alone zoom, as the
    // wheel does).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        QWidget *pnlmap = m_window.ui()->pnlmap;
        if (w == pnlmap || pnlmap->isAncestorOf(w)) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool shift = key->modifiers() == Qt::ShiftModifier;
            const bool plain = key->modifiers() == Qt::NoModifier || shift;
            int dx = 0, dy = 0;
            if (plain && key->key() == Qt::Key_Left)
                dx = -PanStep;
            else if (plain && key->key() == Qt::Key_Right)
                dx = PanStep;
            else if (shift && key->key() == Qt::Key_Up)
                dy = -PanStep;
            else if (shift && key->key() == Qt::Key_Down)
                dy = PanStep;
            if (dx || dy) {
                m_window.page().RunPageScript(PageScript::panBy(dx, dy));
                return true;
            }
        }
    }
    if (watched == &m_window && event->type() == QEvent::Show && !m_startDone) {
        m_startDone = true;
        QTimer::singleShot(0, this, &ShiftSupport::restoreAtStart);
    }
    if (watched == m_mapWindow.data()) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            m_placeSave.start();
        // On its way out the application closes every window left, after
        // the main window: that close is the quit's, not the operator's, and
        // the map stays detached for the next start.
        if (event->type() == QEvent::Close && m_window.isVisible()) {
            // Closing the map's window puts the map back; the window is
            // kept for the next time.
            Attach();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ShiftSupport::paintSaveButton(bool saveMode)
{
    QPushButton *b = m_window.ui()->btnmapsave;
    // The day look is silver and maroon, as it always was; the night look
    // adds a dashed ring in save mode, so the mode does not rest on colour.
    if (m_look.night())
        b->setStyleSheet(saveMode ? QStringLiteral("background-color: #ff8a80; color: #000000;"
                                                   " border: 2px dashed #000000;")
                                  : QString());
    else
        b->setStyleSheet(saveMode ? QStringLiteral("background-color: maroon; color: white;")
                                  : QStringLiteral("background-color: silver;"));
    b->setAccessibleDescription(saveMode
                                    ? u8("저장 모드 켜짐: 다음에 누르는 보기 번호에 지금 중심을 저장합니다")
                                    : u8("켜면 다음에 누르는 보기 번호에 지금 지도 중심을 저장합니다"));
}

void ShiftSupport::paintMapRing()
{
    QWidget *pnlmap = m_window.ui()->pnlmap;
    QWidget *focus = QApplication::focusWidget();
    const bool has = focus && (focus == pnlmap || pnlmap->isAncestorOf(focus));
    QPalette p = pnlmap->palette();
    p.setColor(QPalette::WindowText,
               has ? Look::FocusRing(m_look.night()) : QApplication::palette().color(QPalette::Window));
    pnlmap->setPalette(p);
}

void ShiftSupport::LookChanged(bool night)
{
    // The day look's platform style marks the focused list only faintly.
    m_window.staffPanel().ui()->grd_office_man->setStyleSheet(
        night ? QString()
              : QStringLiteral("QTableView#grd_office_man { border: 2px solid #a0a0a0; }"
                               "QTableView#grd_office_man:focus { border: 2px solid %1; }")
                    .arg(Look::FocusRing(false).name()));
    paintMapRing();
    m_window.linkPanel().SetNight(night);
    paintSaveButton(m_window.mapButtons().SaveMode());
    m_window.staffPanel().SetStaleColour(Look::StaleText(night));
    m_window.settingsPanel().ShowTheme(m_look.theme());
    if (m_pageRequested)
        m_window.page().RunPageScript(PageScript::setTheme(night ? u8("night") : u8("day")));
}

void ShiftSupport::PageRequested()
{
    m_pageRequested = true;
    // The page starts in the day look: it is told only of the night.
    if (m_look.night())
        m_window.page().RunPageScript(PageScript::setTheme(u8("night")));
}

bool ShiftSupport::mapDetached() const
{
    return m_mapWindow && m_window.ui()->pnlmap->parentWidget() == m_mapWindow.data();
}

void ShiftSupport::ToggleMapWindow()
{
    if (mapDetached())
        Attach();
    else
        Detach();
}

void ShiftSupport::Detach()
{
    QWidget *pnlmap = m_window.ui()->pnlmap;
    if (!mapDetached() && pnlmap->isVisible())
        m_listWidth = m_window.ui()->pnlman->width();
    if (!m_mapWindow) {
        m_mapWindow = new QWidget(&m_window, Qt::Window);
        m_mapWindow->setObjectName(QStringLiteral("MapWindow"));
        m_mapWindow->setWindowTitle(u8("지도 - 직원 관제 모니터"));
        auto *layout = new QVBoxLayout(m_mapWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        NameForScreenReaders(m_mapWindow);
        m_mapWindow->installEventFilter(this);
    }
    // The panel moves with everything in it: the browser keeps its page, its
    // markers and the statements still on their way.
    m_mapWindow->layout()->addWidget(pnlmap);
    pnlmap->show();

    const std::optional<MapWindowPlace> place = m_settings.ReadMapWindow();
    QScreen *screen = nullptr;
    if (place)
        for (QScreen *s : QGuiApplication::screens())
            if (s->name() == place->screen && PlaceFitsScreen(place->geometry, s->availableGeometry()))
                screen = s;
    if (screen) {
        m_mapWindow->setGeometry(place->geometry);
    } else {
        // That screen is gone: the main window's screen, at a size that fits.
        QScreen *own = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
        const QRect avail = own ? own->availableGeometry() : QRect(0, 0, 1024, 768);
        const QSize size(qMin(1000, avail.width() * 3 / 4), qMin(750, avail.height() * 3 / 4));
        m_mapWindow->resize(size);
        m_mapWindow->move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    m_mapWindow->show();
    m_mapWindow->raise();
    saveMapPlace();
}

void ShiftSupport::Attach(bool remember)
{
    if (!mapDetached())
        return;
    if (remember)
        saveMapPlace();
    Ui::Tmainf *ui = m_window.ui();
    // Alone in the splitter the list has taken its whole width: it goes back
    // to the width it had beside the map, or the one the operator last set.
    const int listWidth = m_listWidth > 0 ? m_listWidth : m_window.monitor().session().ManPanelWidth;
    ui->AdvSplitter1->insertWidget(1, ui->pnlmap);
    ui->pnlmap->show();
    const int total = ui->AdvSplitter1->width() - ui->AdvSplitter1->handleWidth();
    ui->AdvSplitter1->setSizes({qMin(listWidth, total - 10), qMax(10, total - listWidth)});
    m_mapWindow->hide();
    m_placeSave.stop();
    if (remember)
        m_settings.SaveMapWindow({false, m_lastPlace.screen, m_lastPlace.geometry});
}

void ShiftSupport::saveMapPlace()
{
    if (!mapDetached())
        return;
    m_lastPlace = {true, m_mapWindow->screen() ? m_mapWindow->screen()->name() : QString(),
                   m_mapWindow->geometry()};
    m_settings.SaveMapWindow(m_lastPlace);
}

void ShiftSupport::restoreAtStart()
{
    const std::optional<MapWindowPlace> place = m_settings.ReadMapWindow();
    if (place && place->detached && !mapDetached())
        Detach();
}

} // namespace rt
