#pragma once

#include <QString>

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
};

} // namespace rt
