#pragma once

#include "signin/AuthExchange.h"
#include "signin/SignInContext.h"
#include "util/EchoSurface.h"

#include <QDialog>

#include <memory>

namespace Ui {
class Tloginf;
}

namespace rt {

// The modal sign-in dialog. It shows the saved credentials after the
// connectivity probe and runs the authentication exchange; the main window
// reads the session values when it has closed.
class Tloginf : public QDialog, public EchoSurface {
    Q_OBJECT
public:
    Tloginf(QWidget *owner, SignInContext ctx);
    ~Tloginf() override;

    // Probe, basic-settings row, saved credentials; runs when the dialog is
    // first shown.
    void FormShow();
    void btn_loginClick();
    void btn_cancelClick();
    // Enter runs the sign-in; true when the key was taken.
    bool txt_passKeyDown(int key);

    // The full path of the settings file, set when the dialog opens.
    QString IniPath;

    const AuthExchange &exchange() const { return m_exchange; }

    // The input messages' form: the dialog has neither a status bar nor a
    // page control, so nothing is echoed and the boxes take no caption.
    void EchoStatusText(const QString &text) override;
    QString ActivePageCaption() const override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public Q_SLOTS:
    // Escape and the window's close command; a running attempt is given up.
    void reject() override;

private:
    std::unique_ptr<Ui::Tloginf> ui;
    SignInContext m_ctx;
    AuthExchange m_exchange;
    bool m_shown = false;
};

} // namespace rt
