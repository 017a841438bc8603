#include <QCoreApplication>

#include <gtest/gtest.h>

// The link's sockets and timers report through the event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
