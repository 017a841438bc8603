/*
 * RunGuarded runs a callable and returns false when it throws, whether a standard exception or any
 * other value. Each throw adds one to the process-wide GuardedErrorCount.
 */
#include "util/Guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace rt;

TEST(RunGuarded, CountsWhatItLetsGoAndPassesTheRestThrough)
{
    // The count is process-wide, so the checks compare against this starting value.
    const quint64 before = GuardedErrorCount();
    int ran = 0;
    EXPECT_TRUE(RunGuarded("ok", [&] { ++ran; }));
    EXPECT_EQ(GuardedErrorCount(), before);

    EXPECT_FALSE(RunGuarded("std", [&] {
        ++ran;
        throw std::runtime_error("no page");
    }));
    EXPECT_FALSE(RunGuarded("other", [] { throw 42; }));
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(GuardedErrorCount(), before + 2);
}
