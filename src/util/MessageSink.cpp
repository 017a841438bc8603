/*
 * The default open shows the box modally and passes its answer to done before returning.
 */
#include "util/MessageSink.h"

namespace rt {
MessageSink::~MessageSink() = default;

void MessageSink::open(const MessageRequest &request, std::function<void(int)> done)
{
    const int answer = show(request);
    if (done)
        done(answer);
}
} // namespace rt
