#pragma once

#include "util/MessageSink.h"

namespace rt {

// The real message boxes: QMessageBox with the icon and buttons of the
// request, application-modal when waited for, window-modal when opened.
class QtMessageSink : public MessageSink {
public:
    int show(const MessageRequest &request) override;
    void open(const MessageRequest &request, std::function<void(int)> done) override;
};

} // namespace rt
