// The one main() of the test programs. The sockets, timers and pages under
// test report through the event loop, so every program has an application
// object; those that show widgets or the browser link the Widgets variant.
#ifdef RT_TEST_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
#ifdef RT_TEST_WIDGETS
    // The embedded browser shares its rendering context with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
