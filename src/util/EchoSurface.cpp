#include "util/EchoSurface.h"

namespace rt {
EchoSurface::~EchoSurface() = default;
} // namespace rt
