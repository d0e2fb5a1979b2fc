#include "host/ServiceNotifier.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The service manager's end: a datagram socket of the test's own, named
// by NOTIFY_SOCKET (and the watchdog's variables) while it lives.
class NotifySocket {
public:
    NotifySocket(const std::string& aPath, const char* apszWatchdogUsec)
    {
        ciSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un lAddress{};
        lAddress.sun_family = AF_UNIX;
        aPath.copy(lAddress.sun_path, sizeof lAddress.sun_path - 1);
        cbBound = bind(ciSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0;
        setenv("NOTIFY_SOCKET", aPath.c_str(), 1);
        if (apszWatchdogUsec != nullptr) {
            setenv("WATCHDOG_USEC", apszWatchdogUsec, 1);
            setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
        }
    }
    ~NotifySocket()
    {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        unsetenv("WATCHDOG_PID");
        close(ciSocket);
    }
    bool IsBound() const { return cbBound; }
    // The messages waiting, oldest first.
    std::vector<std::string> Take()
    {
        std::vector<std::string> lMessages;
        char lcBuffer[4096];
        ssize_t liRead = 0;
        while ((liRead = recv(ciSocket, lcBuffer, sizeof lcBuffer, MSG_DONTWAIT)) > 0) {
            lMessages.emplace_back(lcBuffer, size_t(liRead));
        }
        return lMessages;
    }

private:
    int ciSocket = -1;
    bool cbBound = false;
};

} // namespace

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
    EXPECT_EQ(lSocket.Take(), (std::vector<std::string>{"READY=1\nSTATUS=150 units sent and more",
                                                         "STATUS=Status: 3 units sent", "WATCHDOG=1", "WATCHDOG=1",
                                                         "RELOADING=1\nMONOTONIC_USEC=77", "STOPPING=1"}));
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
    EXPECT_TRUE(lSocket.Take().empty());
}
