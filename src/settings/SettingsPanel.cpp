#include "settings/SettingsPanel.h"

#include "page/MapPage.h"
#include "page/PageScript.h"
#include "store/Tdmf.h"
#include "ui_settingspanel.h"
#include "util/GlobalModule.h"
#include "util/Session.h"

namespace rt {

namespace {
const QString kRow = QStringLiteral("모니터설정");
const int kDefaultItems[] = {1, 1, 2, 1};
const char *const kDefaults[] = {"34", "blue", "12", "bold"};
const char *const kColumns[] = {"값1", "값2", "값3", "값4"};
} // namespace

SettingsPanel::SettingsPanel(Session &session, Tdmf &dm, MapPage &page,
                             std::function<void()> manView, QWidget *parent)
    : QFrame(parent), m_session(session), m_dm(dm), m_page(page), m_manView(std::move(manView)),
      m_ui(std::make_unique<Ui::SettingsPanel>())
{
    m_ui->setupUi(this);
    connect(m_ui->btn_setup_hide, &QPushButton::clicked, this, &SettingsPanel::btn_setup_hideClick);
    connect(m_ui->btn_setup_submit, &QPushButton::clicked, this, &SettingsPanel::btn_setup_submitClick);
    hide();
}

SettingsPanel::~SettingsPanel() = default;

QComboBox *SettingsPanel::list(int index) const
{
    QComboBox *lists[] = {m_ui->cbx_imansize, m_ui->cbx_fmancolor, m_ui->cbx_fmansize,
                          m_ui->cbx_fmanweight};
    return lists[index];
}

void SettingsPanel::SettingsLoad()
{
    for (int i = 0; i < 4; ++i)
        list(i)->setCurrentIndex(kDefaultItems[i]);
    move(104, 35);
    hide();
    QString *values[] = {&m_session.ManIconSize, &m_session.ManFontColor, &m_session.ManFontSize,
                         &m_session.ManFontWeight};
    try {
        SetupTable &t = m_dm.SQLMTSetup();
        if (t.FindKey(kRow)) {
            for (int i = 0; i < 4; ++i) {
                *values[i] = t.FieldByName(QString::fromUtf8(kColumns[i]));
                // A stored value that matches no item is still used; the list
                // then shows its default item.
                for (int item = 0; item < list(i)->count(); ++item) {
                    if (ItemKey(list(i)->itemText(item), u':') == *values[i]) {
                        list(i)->setCurrentIndex(item);
                        break;
                    }
                }
            }
        } else {
            t.Append();
            t.SetField(QStringLiteral("구분"), kRow);
            for (int i = 0; i < 4; ++i)
                t.SetField(QString::fromUtf8(kColumns[i]), QString::fromUtf8(kDefaults[i]));
            t.Post();
            for (int i = 0; i < 4; ++i)
                *values[i] = QString::fromUtf8(kDefaults[i]);
        }
    } catch (...) {
    }
}

void SettingsPanel::btn_setup_showClick()
{
    setGeometry(104, 35, 360, 140);
    raise();
    show();
}

void SettingsPanel::btn_setup_hideClick() { hide(); }

void SettingsPanel::btn_setup_submitClick()
{
    try {
        QString *values[] = {&m_session.ManIconSize, &m_session.ManFontColor, &m_session.ManFontSize,
                             &m_session.ManFontWeight};
        for (int i = 0; i < 4; ++i)
            *values[i] = ItemKey(list(i)->currentText(), u':');
        SetupTable &t = m_dm.SQLMTSetup();
        if (t.FindKey(kRow))
            t.Edit();
        else
            t.Append();
        t.SetField(QStringLiteral("구분"), kRow);
        for (int i = 0; i < 4; ++i)
            t.SetField(QString::fromUtf8(kColumns[i]), *values[i]);
        t.Post();
        try {
            m_page.RunPageScript(PageScript::loadCenter(
                QString::number(m_dm.CurrentView.MAXX), QString::number(m_dm.CurrentView.MAXY),
                m_session.ManIconSize, m_session.ManFontColor, m_session.ManFontSize,
                m_session.ManFontWeight));
        } catch (...) {
        }
        if (m_manView)
            m_manView();
        // The reconnect timer is left alone: switching it off while the link
        // waits for its next attempt would stop the reconnecting for good.
        hide();
    } catch (...) {
    }
}

} // namespace rt
