#pragma once

#include "util/MessageSink.h"

namespace rt {

// The real message boxes: application-modal QMessageBox with the icon and
// buttons of the request.
class QtMessageSink : public MessageSink {
public:
    int show(const MessageRequest &request) override;
};

} // namespace rt
