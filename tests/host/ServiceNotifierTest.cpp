#include "host/ServiceNotifier.h"

#include "support/NotifySocket.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>


TEST(ServiceNotifierTest, ReadyStatusAndWatchdogReachTheSocket)
{
    TempDir lDir;
    NotifySocket lSocket(lDir.File("notify"), "4000000");
    ASSERT_TRUE(lSocket.IsBound());
    ServiceNotifier lNotifier;
    ASSERT_TRUE(lNotifier.IsEnabled());
    EXPECT_EQ(lNotifier.WatchdogMicros(), 4000000u);

    lNotifier.Ready("150 units sent\nand more");
    lNotifier.Status("Status: 3 units sent");
    // Keep-alives a quarter of the interval apart at most often.
    const uint64_t kNow = 50000000;
    EXPECT_TRUE(lNotifier.Watchdog(kNow));
    EXPECT_FALSE(lNotifier.Watchdog(kNow + 400000));
    EXPECT_FALSE(lNotifier.Watchdog(kNow + 999999));
    EXPECT_TRUE(lNotifier.Watchdog(kNow + 1000000));
    lNotifier.Reloading(77);
    lNotifier.Stopping();
    // They go out from the notifier's thread, in order.
    std::vector<std::string> lMessages;
    for (int i = 0; i < 6; ++i) {
        lMessages.push_back(lSocket.Next(5000));
    }
    EXPECT_EQ(lMessages, (std::vector<std::string>{"READY=1\nSTATUS=150 units sent and more",
                                                         "STATUS=Status: 3 units sent", "WATCHDOG=1", "WATCHDOG=1",
                                                         "RELOADING=1\nMONOTONIC_USEC=77", "STOPPING=1"}));
}

// A manager that does not read fills the socket; the caller never waits
// for it (the pacing loop calls these), the surplus is dropped.
TEST(ServiceNotifierTest, AManagerThatDoesNotReadNeverHoldsTheCaller)
{
    TempDir lDir;
    NotifySocket lSocket(lDir.File("notify"), "4000000");
    ServiceNotifier lNotifier;
    const auto lStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
        lNotifier.Status("Status: " + std::to_string(i));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - lStart, std::chrono::seconds(2));
    EXPECT_EQ(lSocket.Next(5000), "STATUS=Status: 0");
}

TEST(ServiceNotifierTest, WithoutTheSocketOrAWatchdogForThisProcessNothingIsSent)
{
    unsetenv("NOTIFY_SOCKET");
    ServiceNotifier lNone;
    EXPECT_FALSE(lNone.IsEnabled());
    EXPECT_FALSE(lNone.Watchdog(1));

    TempDir lDir;
    NotifySocket lSocket(lDir.File("notify"), "4000000");
    setenv("WATCHDOG_PID", "1", 1); // meant for another process
    ServiceNotifier lOther;
    EXPECT_TRUE(lOther.IsEnabled());
    EXPECT_EQ(lOther.WatchdogMicros(), 0u);
    EXPECT_FALSE(lOther.Watchdog(1));
    EXPECT_EQ(lSocket.Next(200), "");
}
