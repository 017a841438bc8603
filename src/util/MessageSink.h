#pragma once

#include <QString>

#include <functional>

namespace rt {

enum class MessageIcon { None, Information, Warning, Error, Question };

// Button sets with the identifiers the callers compare against.
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum MessageResult { IDNONE = 0, IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageRequest {
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
};

// Every modal message box of the monitor goes through this seam, so that the
// logic can run in tests, which answer it.
class MessageSink {
public:
    virtual ~MessageSink();
    virtual int show(const MessageRequest &request) = 0;
    // The same box without waiting for it: the caller goes on at once, and
    // done is given the answer when the box closes. For a box that comes out
    // of an event handler, which must not hold the next events. A sink that
    // can only ask while waiting answers before this returns.
    virtual void open(const MessageRequest &request, std::function<void(int)> done);
};

} // namespace rt
