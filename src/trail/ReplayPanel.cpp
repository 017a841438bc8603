#include "trail/ReplayPanel.h"

#include "trail/Replay.h"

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
    cborider = new QComboBox(this);
    cborider->setObjectName(QStringLiteral("cborider"));
    btnplay = new QPushButton(QStringLiteral("재생"), this);
    btnplay->setObjectName(QStringLiteral("btnplay"));
    cbospeed = new QComboBox(this);
    cbospeed->setObjectName(QStringLiteral("cbospeed"));
    for (int speed : Replay::Speeds)
        cbospeed->addItem(QString::number(speed) + QStringLiteral("×"), speed);
    sldtime = new QSlider(Qt::Horizontal, this);
    sldtime->setObjectName(QStringLiteral("sldtime"));
    sldtime->setMinimumWidth(320);
    lblreplay = new QLabel(this);
    lblreplay->setObjectName(QStringLiteral("lblreplay"));
    lblreplay->setTextFormat(Qt::PlainText);
    // Orange, which nothing live uses, so that nobody takes the replay for now.
    lblreplay->setStyleSheet(QStringLiteral(
        "QLabel{background:#f08c00;color:white;font-weight:bold;padding:3px 10px;border-radius:3px;}"));
    btnlive = new QPushButton(QStringLiteral("실시간"), this);
    btnlive->setObjectName(QStringLiteral("btnlive"));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("날짜"), this));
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

    connect(dtpday, &QDateEdit::dateChanged, this, [this](QDate) { Reload(); });
    connect(cborider, &QComboBox::activated, this, [this](int) {
        m_phone = cborider->currentData().toString();
        Reload();
    });
    connect(btnplay, &QPushButton::clicked, this, [this] {
        if (m_replay.playing())
            m_replay.Pause();
        else
            m_replay.Play();
        ShowPlaying();
    });
    connect(cbospeed, &QComboBox::activated, this,
            [this](int index) { m_replay.SetSpeed(cbospeed->itemData(index).toInt()); });
    // The slider counts seconds from the day's first report.
    connect(sldtime, &QSlider::valueChanged, this,
            [this](int value) { m_replay.Seek(m_replay.startMs() + qint64(value) * 1000); });
    connect(btnlive, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_replay, &Replay::loaded, this, &ReplayPanel::Loaded);
    connect(&m_replay, &Replay::moved, this, &ReplayPanel::Moved);
    connect(&m_replay, &Replay::ended, this, [this] {
        if (isVisible())
            hide();
    });
}

void ReplayPanel::Open(QDate day, const QString &phone)
{
    m_phone = phone.trimmed();
    {
        const QSignalBlocker quiet(dtpday);
        dtpday->setDate(day);
    }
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
    lblreplay->setText(QStringLiteral("재생 준비 중"));
    btnplay->setEnabled(false);
    m_replay.Load(dtpday->date(), m_phone);
}

void ReplayPanel::Loaded()
{
    // The riders of the day to choose from, all of them first.
    cborider->clear();
    cborider->addItem(QStringLiteral("전체 기사"), QString());
    for (const RiderTrack &t : m_replay.record().riders)
        cborider->addItem(t.name.trimmed().isEmpty() ? t.phone : t.name + QStringLiteral(" ") + t.phone,
                          t.phone);
    if (!m_phone.isEmpty() && cborider->findData(m_phone) < 0)
        cborider->addItem(m_phone, m_phone); // a rider whose day holds nothing
    cborider->setCurrentIndex(std::max(0, cborider->findData(m_phone)));
    const QSignalBlocker quiet(sldtime);
    sldtime->setRange(0, int((m_replay.endMs() - m_replay.startMs()) / 1000));
    btnplay->setEnabled(true);
    Moved(m_replay.at());
}

void ReplayPanel::Moved(qint64 atMs)
{
    lblreplay->setText(m_replay.caption());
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
    QWidget::closeEvent(event);
}

} // namespace rt
