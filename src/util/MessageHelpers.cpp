/*
 * Turns a numeric message kind into a MessageRequest's icon and buttons and passes it to a
 * MessageSink, either waiting for the answer or handing it to a callback. An unknown kind shows
 * nothing and answers IDNONE. Kind 5 asks Yes/No in the caption-taking helpers and Yes/No/Cancel
 * in the form one.
 */
#include "util/GlobalModule.h"

#include "util/EchoSurface.h"

namespace rt {

namespace {
// The icon and buttons of a message kind (1 information, 2 warning, 3 error,
// 4 question with OK and Cancel, 5 question with fifthButtons); false for
// any other kind.
bool setKind(MessageRequest &r, int kind, MessageButtons fifthButtons)
{
    switch (kind) {
    case 1: r.icon = MessageIcon::Information; return true;
    case 2: r.icon = MessageIcon::Warning; return true;
    case 3: r.icon = MessageIcon::Error; return true;
    case 4:
        r.icon = MessageIcon::Question;
        r.buttons = MessageButtons::OkCancel;
        return true;
    case 5:
        r.icon = MessageIcon::Question;
        r.buttons = fifthButtons;
        return true;
    default: return false;
    }
}
} // namespace

int ShowMessageKind(MessageSink &sink, const QString &caption, int kind, const QString &text)
{
    MessageRequest r{caption, text, MessageIcon::None, MessageButtons::Ok};
    if (!setKind(r, kind, MessageButtons::YesNo))
        return IDNONE;
    return sink.show(r);
}

void OpenMessageKind(MessageSink &sink, const QString &caption, int kind, const QString &text,
                     std::function<void(int)> done)
{
    MessageRequest r{caption, text, MessageIcon::None, MessageButtons::Ok};
    if (!setKind(r, kind, MessageButtons::YesNo)) {
        // done still gets IDNONE, so the caller's continuation runs for an unknown kind too.
        if (done)
            done(IDNONE);
        return;
    }
    sink.open(r, std::move(done));
}

int ShowFormMessage(MessageSink &sink, EchoSurface *form, int kind, const QString &text, bool echo)
{
    MessageRequest r{{}, text, MessageIcon::None, MessageButtons::Ok};
    if (!setKind(r, kind, MessageButtons::YesNoCancel))
        return IDNONE;
    if (form) {
        if (echo)
            form->EchoStatusText(text);
        // With a form, the caption is its active page's caption and the text may first be echoed
        // to its status; with no form the caption stays empty.
        r.caption = form->ActivePageCaption();
    }
    return sink.show(r);
}

} // namespace rt
