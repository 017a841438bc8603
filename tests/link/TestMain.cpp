#include <QCoreApplication>

#include <gtest/gtest.h>

// The link's sockets and timers need an event loop to report through.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
