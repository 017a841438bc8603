#pragma once

#include <QDate>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSlider;

namespace rt {

class Replay;

// The replay's controls, a small window of its own over the main one: the
// day and the riders, play and pause, the speed, a slider over the day's
// time, the moment shown as "재생 중 HH:mm:ss" in a colour no live view
// uses, and "실시간", which ends the replay. Closing the window ends it too.
class ReplayPanel : public QWidget {
    Q_OBJECT
public:
    ReplayPanel(Replay &replay, QWidget *parent = nullptr);

    // Loads day for one rider (phone) or all (empty) and shows the panel.
    void Open(QDate day, const QString &phone);

    QDateEdit *dtpday;
    QComboBox *cborider;
    QPushButton *btnplay;
    QComboBox *cbospeed;
    QSlider *sldtime;
    QLabel *lblreplay;
    QPushButton *btnlive;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Reload();
    void Loaded();
    void Moved(qint64 atMs);
    void ShowPlaying();

    Replay &m_replay;
    QString m_phone;
};

} // namespace rt
