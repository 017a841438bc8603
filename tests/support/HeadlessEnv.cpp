// Compiled into every test program: before main() runs, make it headless,
// whoever starts it (ctest, a shell, a debugger). The browser engine's sandbox
// cannot start as root, where the tests of a fresh machine run.
#include <cstdlib>
#include <unistd.h>

namespace {
struct HeadlessEnv {
    HeadlessEnv()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (geteuid() == 0)
            setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
} headlessEnv;
} // namespace
