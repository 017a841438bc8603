#include "desktop/QtMessageSink.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

namespace rt {

namespace {

// The box of a request, not yet shown.
void dress(QMessageBox &box, const MessageRequest &request)
{
    box.setWindowTitle(request.caption);
    // Texts of the system break their lines with a lone carriage return.
    QString text = request.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    // Texts can come from peers (a refusal of the sign-in service): they are
    // shown as they are, never as markup with links or pictures.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (request.icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (request.buttons) {
    case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MessageButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MessageButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
}

// The window a box belongs to and opens centred on: the active one, else the
// main window (a box can come while no window is active, as after the
// sign-in dialog has closed), else none (the box then sits mid-screen).
QWidget *owner()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

int answerOf(int button, MessageButtons buttons)
{
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return buttons == MessageButtons::YesNo ? IDNO : IDCANCEL;
    }
}

} // namespace

int QtMessageSink::show(const MessageRequest &request)
{
    QMessageBox box(owner());
    box.setWindowModality(Qt::ApplicationModal);
    dress(box, request);
    return answerOf(box.exec(), request.buttons);
}

void QtMessageSink::open(const MessageRequest &request, std::function<void(int)> done)
{
    // Modal to its window only, and shown from the event loop: the caller,
    // and the events after it, go on while the box is open.
    auto *box = new QMessageBox(owner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dress(*box, request);
    const MessageButtons buttons = request.buttons;
    QObject::connect(box, &QMessageBox::finished, box, [done = std::move(done), buttons](int button) {
        if (done)
            done(answerOf(button, buttons));
    });
    box->open();
}

} // namespace rt
