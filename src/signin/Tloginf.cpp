/*
 * Runs the modal sign-in dialog. On its first show it probes connectivity, makes sure the settings
 * row exists and fills the id and password from the saved credentials. Each sign-in attempt goes
 * to AuthExchange, and its result is turned into a focus move, closing as accepted or closing as
 * rejected. The context is held twice: m_ctx for the session values cancel writes, and a moved
 * copy inside m_exchange, which does the network work. Event filters on both edits make Enter move
 * from id to password and sign in from the password field.
 */
#include "signin/Tloginf.h"

#include "ui_loginf.h"
#include "util/GlobalModule.h"
#include "util/Session.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>

namespace rt {

// Members start in declaration order, so m_ctx copies ctx before m_exchange moves from it;
// declaring m_exchange before m_ctx would leave m_ctx built from a moved-from context.
Tloginf::Tloginf(QWidget *owner, SignInContext ctx)
    : QDialog(owner), ui(std::make_unique<Ui::Tloginf>()), m_ctx(ctx), m_exchange(std::move(ctx))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(400, 260);
    // The night look: the form's light panel and fields become dark, with
    // the same frames, so the dialog does not glare in a dark room.
    if (palette().color(QPalette::Window).lightness() < palette().color(QPalette::WindowText).lightness()) {
        // The dark look is chosen when the window background is darker than its text, that is,
        // under a dark palette.
        ui->AdvPanel1->setStyleSheet(
            QStringLiteral("QFrame#AdvPanel1 { background-color: #1e2228; border: 1px solid #8a94a0; }"));
        for (QLabel *caption : {ui->GradientLabel1, ui->GradientLabel2})
            caption->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #8a94a0; color: #e8eaed;"
                                                  " background-color: #2b313a; }"));
        const QString field = QStringLiteral("QLineEdit { background-color: #15191e; color: #e8eaed;"
                                             " border: 1px solid #8a94a0; }"
                                             "QLineEdit:focus { border: 2px solid #ffd54a; }");
        ui->txt_id->setStyleSheet(field);
        // The password edit gets the same field rule with the password-character property spliced
        // in before the first closing brace, so its QLineEdit block still ends properly and the
        // focus block follows unchanged.
        ui->txt_pass->setStyleSheet(field.left(field.indexOf(u'}')) +
                                    QStringLiteral(" lineedit-password-character: 42; }") +
                                    field.mid(field.indexOf(u'}') + 1));
        ui->cbx_save_pass->setStyleSheet(QStringLiteral("QCheckBox { color: #e8eaed; }"));
    }
    // The password character of the form's style sheet reaches the edit
    // only through a style change after it has been polished.
    ui->txt_pass->ensurePolished();
    ui->txt_pass->setStyleSheet(ui->txt_pass->styleSheet());
    // Enter belongs to the edits (next field, sign in), never to a default button.
    ui->btn_login->setAutoDefault(false);
    ui->btn_cancel->setAutoDefault(false);
    // Filtering key presses here lets eventFilter take Enter before the edits or the dialog see
    // it.
    ui->txt_id->installEventFilter(this);
    ui->txt_pass->installEventFilter(this);
    connect(ui->btn_login, &QPushButton::clicked, this, &Tloginf::btn_loginClick);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &Tloginf::btn_cancelClick);
}

Tloginf::~Tloginf() = default;

void Tloginf::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events (such as a restore from the taskbar) and later shows are skipped, so
    // centring and FormShow run only once.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    // The dialog is centred on its own screen, falling back to the primary screen when it has none
    // yet.
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void Tloginf::FormShow()
{
    m_exchange.ProbeInternet();
    m_exchange.EnsureBasicSettingsRow();

    // IniPath is read only after the probe and the settings-row step have run.
    IniPath = m_exchange.iniPath();
    const SavedCredentials saved = m_exchange.LoadSavedCredentials();
    ui->txt_id->setText(saved.id);
    ui->txt_pass->setText(saved.password);
    // Without a saved file, the fields still get the loaded values, but the save-password box
    // keeps its form default.
    if (!saved.fileExisted) {
        ui->txt_id->setFocus();
        return;
    }
    if (!Trim(saved.id).isEmpty())
        ui->txt_pass->setFocus();
    else
        ui->txt_id->setFocus();
    // The box is ticked only when both the id and the password are non-blank after trimming.
    ui->cbx_save_pass->setChecked(!Trim(saved.id).isEmpty() && !Trim(saved.password).isEmpty());
}

void Tloginf::btn_loginClick()
{
    // One attempt at a time: the post below lets clicks and keys through.
    if (m_exchange.Busy())
        return;
    // A QPointer clears itself if the focused widget is destroyed while the attempt's post runs
    // its event loop.
    const QPointer<QWidget> focused = focusWidget();
    // Disabling the button stops mouse repeats, and the Busy check above stops Enter from the
    // password edit.
    ui->btn_login->setEnabled(false);
    const AuthExchange::Result result = m_exchange.Attempt(ui->txt_id->text(), ui->txt_pass->text(),
                                                           ui->cbx_save_pass->isChecked(), this);
    ui->btn_login->setEnabled(true);
    // IniPath is read again after the attempt as well as when the dialog opens.
    IniPath = m_exchange.iniPath();
    switch (result) {
    case AuthExchange::Result::MissingId: ui->txt_id->setFocus(); break;
    case AuthExchange::Result::MissingPassword: ui->txt_pass->setFocus(); break;
    case AuthExchange::Result::SignedIn:
    case AuthExchange::Result::SignedInOffline: accept(); break;
    // This skips the overridden reject, because nothing is running now and the session's cancel
    // flag is set only by the Cancel button.
    case AuthExchange::Result::NoConsent: QDialog::reject(); break;
    case AuthExchange::Result::Busy:
    case AuthExchange::Result::Cancelled: break;
    case AuthExchange::Result::Refused:
    case AuthExchange::Result::Unreadable:
    case AuthExchange::Result::OfflineRefused:
        // Focus returns to the widget that had it, if it still exists and is enabled.
        if (focused && focused->isEnabled())
            focused->setFocus();
        break;
    }
}

void Tloginf::btn_cancelClick()
{
    // A running post is given up at once; the attempt ends without a result.
    m_exchange.Cancel();
    // The session records "C" as its flag and not signed in, which the main window reads after the
    // dialog closes.
    m_ctx.session.AuthFlag = QStringLiteral("C");
    m_ctx.session.SignedIn = false;
    QDialog::reject();
}

void Tloginf::reject()
{
    // Escape and the window's close button come here, so a post still waiting is cancelled before
    // the dialog closes.
    m_exchange.Cancel();
    QDialog::reject();
}

bool Tloginf::txt_passKeyDown(int key)
{
    // Keys other than Return and Enter return false, so the edit handles them as usual.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    btn_loginClick();
    return true;
}

bool Tloginf::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == ui->txt_pass)
            return txt_passKeyDown(key);
        if (watched == ui->txt_id && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // Enter in the id edit moves focus on, normally to the password edit, instead of
            // signing in.
            focusNextPrevChild(true);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tloginf::EchoStatusText(const QString &) {}

QString Tloginf::ActivePageCaption() const { return {}; }

} // namespace rt
