/*
 * A tool window whose controls drive a Replay and follow its signals. A change of day or rider
 * calls Reload, which turns play off and asks the replay to load. Loaded refills the rider list
 * from the record, fits the slider to the day's span in seconds and turns play back on. Moved
 * keeps the caption, slider and button in step with the replay. Signal blockers keep these updates
 * from coming back as extra loads or seeks. Closing the window ends the replay, and the replay's
 * ended signal hides the window.
 */
#include "trail/ReplayPanel.h"

#include "trail/Replay.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace rt {

ReplayPanel::ReplayPanel(Replay &replay, QWidget *parent) : QWidget(parent, Qt::Tool), m_replay(replay)
{
    setObjectName(QStringLiteral("ReplayPanel"));
    setWindowTitle(QStringLiteral("재생"));

    dtpday = new QDateEdit(this);
    dtpday->setObjectName(QStringLiteral("dtpday"));
    dtpday->setCalendarPopup(true);
    dtpday->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Korean locale, with the calendar popup starting its weeks on Sunday.
    dtpday->setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    dtpday->calendarWidget()->setLocale(dtpday->locale());
    dtpday->calendarWidget()->setFirstDayOfWeek(Qt::Sunday);
    cborider = new QComboBox(this);
    cborider->setObjectName(QStringLiteral("cborider"));
    btnplay = new QPushButton(QStringLiteral("재생"), this);
    btnplay->setObjectName(QStringLiteral("btnplay"));
    cbospeed = new QComboBox(this);
    cbospeed->setObjectName(QStringLiteral("cbospeed"));
    // Each item stores its speed as item data, which is read back when the user picks an entry.
    for (int speed : Replay::Speeds)
        cbospeed->addItem(QString::number(speed) + QStringLiteral("×"), speed);
    sldtime = new QSlider(Qt::Horizontal, this);
    sldtime->setObjectName(QStringLiteral("sldtime"));
    sldtime->setMinimumWidth(320);
    lblreplay = new QLabel(this);
    lblreplay->setObjectName(QStringLiteral("lblreplay"));
    // Plain text, so a caption is never read as markup.
    lblreplay->setTextFormat(Qt::PlainText);
    // Orange, which nothing live uses, so that nobody takes the replay for now.
    lblreplay->setStyleSheet(QStringLiteral(
        "QLabel{background:#f08c00;color:white;font-weight:bold;padding:3px 10px;border-radius:3px;}"));
    btnlive = new QPushButton(QStringLiteral("실시간"), this);
    btnlive->setObjectName(QStringLiteral("btnlive"));

    auto *dayCaption = new QLabel(QStringLiteral("날짜"), this);
    dayCaption->setBuddy(dtpday);
    btnplay->setToolTip(QStringLiteral("재생과 멈춤"));
    btnlive->setToolTip(QStringLiteral("재생을 끝내고 지금의 지도로 돌아갑니다"));
    // Named and described for a screen reader: a list is not named by the
    // item it shows now.
    const struct {
        QWidget *w;
        const char *name;
        const char *description;
    } names[] = {
        {this, "재생", "고른 날을 지도에서 다시 보여 줍니다"},
        {dayCaption, "날짜 제목", "날짜"},
        {dtpday, "재생할 날짜", "지도에서 다시 볼 날짜"},
        {cborider, "재생할 기사", "한 기사만 또는 전체 기사를 재생합니다"},
        {btnplay, "재생과 멈춤", "재생을 시작하거나 멈춥니다"},
        {cbospeed, "재생 속도", "실제 시간의 몇 배로 재생할지 고릅니다"},
        {sldtime, "재생 시각", "재생하는 시각. 옮기면 그 시각으로 갑니다"},
        {lblreplay, "재생 상태", "재생 중인 날과 시각"},
        {btnlive, "실시간", "재생을 끝내고 지금의 지도로 돌아갑니다"},
    };
    for (const auto &n : names) {
        n.w->setAccessibleName(QString::fromUtf8(n.name));
        n.w->setAccessibleDescription(QString::fromUtf8(n.description));
    }

    auto *top = new QHBoxLayout;
    top->addWidget(dayCaption);
    top->addWidget(dtpday);
    top->addWidget(cborider, 1);
    top->addWidget(lblreplay);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(btnplay);
    bottom->addWidget(cbospeed);
    bottom->addWidget(sldtime, 1);
    bottom->addWidget(btnlive);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);

    // Every change of the date, whether typed or picked, starts a new load.
    connect(dtpday, &QDateEdit::dateChanged, this, [this](QDate) { Reload(); });
    // activated fires only on a choice made by the user, so refilling the list in Loaded does not
    // start another load.
    connect(cborider, &QComboBox::activated, this, [this](int) {
        m_phone = cborider->currentData().toString();
        Reload();
    });
    connect(btnplay, &QPushButton::clicked, this, [this] {
        if (m_replay.playing())
            m_replay.Pause();
        else
            m_replay.Play();
        // The label is set here because Pause emits nothing and Play draws no frame.
        ShowPlaying();
    });
    connect(cbospeed, &QComboBox::activated, this,
            [this](int index) { m_replay.SetSpeed(cbospeed->itemData(index).toInt()); });
    // The slider counts seconds from the day's first report.
    connect(sldtime, &QSlider::valueChanged, this,
            [this](int value) { m_replay.Seek(m_replay.startMs() + qint64(value) * 1000); });
    // close() goes through closeEvent, which ends the replay.
    connect(btnlive, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_replay, &Replay::loaded, this, &ReplayPanel::Loaded);
    connect(&m_replay, &Replay::moved, this, &ReplayPanel::Moved);
    // When something else ends the replay, the panel hides. hide() sends no close event, so End is
    // not run a second time.
    connect(&m_replay, &Replay::ended, this, [this] {
        if (isVisible())
            hide();
    });
}

void ReplayPanel::Open(QDate day, const QString &phone)
{
    m_phone = phone.trimmed();
    {
        // The blocker stops this date change from loading on its own; Reload below runs once, even
        // when the day is unchanged.
        const QSignalBlocker quiet(dtpday);
        dtpday->setDate(day);
    }
    // The speed list shows the speed the replay already has.
    cbospeed->setCurrentIndex(int(
        std::distance(std::begin(Replay::Speeds),
                      std::find(std::begin(Replay::Speeds), std::end(Replay::Speeds), m_replay.speed()))));
    Reload();
    show();
    raise();
    // Space plays and pauses from the start.
    btnplay->setFocus(Qt::OtherFocusReason);
}

void ReplayPanel::Reload()
{
    // Play stays off until Loaded, so nothing plays an old record while the new day is being read.
    lblreplay->setText(QStringLiteral("재생 준비 중"));
    btnplay->setEnabled(false);
    m_replay.Load(dtpday->date(), m_phone);
}

void ReplayPanel::Loaded()
{
    // The riders of the day to choose from, all of them first.
    cborider->clear();
    // Empty item data stands for all riders, matching an empty m_phone.
    cborider->addItem(QStringLiteral("전체 기사"), QString());
    for (const RiderTrack &t : m_replay.record().riders)
        cborider->addItem(t.name.trimmed().isEmpty() ? t.phone : t.name + QStringLiteral(" ") + t.phone,
                          t.phone);
    if (!m_phone.isEmpty() && cborider->findData(m_phone) < 0)
        cborider->addItem(m_phone, m_phone); // a rider whose day holds nothing
    // When the phone is empty, findData returns -1, which falls back to item 0, "전체 기사".
    cborider->setCurrentIndex(std::max(0, cborider->findData(m_phone)));
    // Without the blocker, setRange could clamp the value and emit valueChanged, which would seek.
    // Example: a one-hour day gives a range of 0 to 3600, and any part second is dropped.
    const QSignalBlocker quiet(sldtime);
    sldtime->setRange(0, int((m_replay.endMs() - m_replay.startMs()) / 1000));
    btnplay->setEnabled(true);
    // Fills in the caption and slider for the moment the load started at.
    Moved(m_replay.at());
}

void ReplayPanel::Moved(qint64 atMs)
{
    lblreplay->setText(m_replay.caption());
    // A slider update is only ever a rounded second; letting it through would seek back to that
    // second on every tick.
    const QSignalBlocker quiet(sldtime);
    sldtime->setValue(int((atMs - m_replay.startMs()) / 1000));
    ShowPlaying();
}

void ReplayPanel::ShowPlaying()
{
    btnplay->setText(m_replay.playing() ? QStringLiteral("일시정지") : QStringLiteral("재생"));
}

void ReplayPanel::closeEvent(QCloseEvent *event)
{
    // Whatever closes the panel, the map goes back to live.
    m_replay.End();
    // Ending comes first, so the page is back to live however the window was closed.
    QWidget::closeEvent(event);
}

} // namespace rt
