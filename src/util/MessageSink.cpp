#include "util/MessageSink.h"

namespace rt {
MessageSink::~MessageSink() = default;
}
