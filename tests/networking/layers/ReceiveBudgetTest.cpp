#include "networking/layers/ReceiveBudget.h"

#include "networking/layers/AFLayer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "networking/transport/UDPIPLayer.h"
#include "support/FreeUdpPort.h"
#include "support/PftFragments.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

TEST(ReceiveBudgetTest, AWaitIsSharedOutUntilItIsUsedUp)
{
    uint32_t liuTimeout = 150;
    ReceiveBudget lBudget(&liuTimeout, 3);
    const auto lStart = Clock::now();
    int liTurns = 0;
    while (lBudget.Continue()) {
        EXPECT_LE(liuTimeout, 150u);
        EXPECT_GT(liuTimeout, 0u);
        lBudget.Idle(); // idle units do not end a call that waits
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++liTurns;
    }
    EXPECT_GE(Clock::now() - lStart, std::chrono::milliseconds(150));
    EXPECT_GT(liTurns, 3);
}

TEST(ReceiveBudgetTest, WithoutAWaitIdleUnitsEndTheCall)
{
    struct Case {
        const char* name;
        uint32_t timeout;
        bool pauseTaken; // the layer below takes the value as a pause
    } kCases[] = {{"no wait", 0, false}, {"a pause taken below", 500, true}, {"without limit", 0xFFFFFFFF, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        uint32_t liuTimeout = c.timeout;
        ReceiveBudget lBudget(&liuTimeout, 3);
        int liTurns = 0;
        while (lBudget.Continue()) {
            if (c.pauseTaken)
                liuTimeout = 0;
            if (liTurns == 1)
                lBudget.Progress();
            else
                lBudget.Idle();
            ASSERT_LT(++liTurns, 100);
        }
        // Idle, progress, then three idle.
        EXPECT_EQ(liTurns, 5);
    }
}

// The whole receiving stack over UDP, under a stream of valid-looking
// fragments that never make a packet: every layer loops, none waits long,
// and still the call ends at its time-out, not before.
TEST(ReceiveBudgetTest, AStackUnderJunkReturnsAtItsTimeOut)
{
    TempDir lDir;
    UDPIPLayer lUdp;
    const uint32_t liuPort = uint32_t(FreeUdpPort());
    ASSERT_EQ(lUdp.OpenSocket(UDPIPLayer::DIRECTION_RECEIVE, liuPort, "127.0.0.1", 0), SUCCESSFUL);
    EXPECT_EQ(lUdp.RegisterTag("AF"), SUCCESSFUL);
    EXPECT_EQ(lUdp.RegisterTag("PF"), SUCCESSFUL);
    PFTLayer lPft;
    lPft.SetLowerLayer(&lUdp);
    lPft.SetMode(PFTLayer::PFT_FRAGMENTATION);
    EXPECT_EQ(lPft.RegisterTag("AF"), SUCCESSFUL);
    AFLayer lAf;
    lAf.SetLowerLayer(&lPft);
    EXPECT_EQ(lAf.RegisterTag("T"), SUCCESSFUL);

    std::atomic<bool> lbStop{false};
    std::thread lJunk([&] {
        const int liSocket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in lTo{};
        lTo.sin_family = AF_INET;
        lTo.sin_port = htons(uint16_t(liuPort));
        lTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        uint16_t lwPseq = 0;
        while (!lbStop) {
            for (int i = 0; i < 20; ++i) {
                const pfttest::Bytes lFragment = pfttest::Fragment({lwPseq++, 1, 3}, pfttest::Bytes(200, 9));
                sendto(liSocket, lFragment.data(), lFragment.size(), 0, reinterpret_cast<sockaddr*>(&lTo),
                       sizeof lTo);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        close(liSocket);
    });
    testing::internal::CaptureStdout();
    Packet lOut(0);
    uint32_t liuTimeout = 300;
    const auto lStart = Clock::now();
    EXPECT_EQ(lAf.Receive(&lOut, &liuTimeout, 0), TIME_OUT);
    const auto lElapsed = Clock::now() - lStart;
    lbStop = true;
    lJunk.join();
    testing::internal::GetCapturedStdout();
    EXPECT_GE(lElapsed, std::chrono::milliseconds(300));
    EXPECT_LT(lElapsed, std::chrono::milliseconds(5000));
    EXPECT_GT(lPft.GetCounters().miuGivenUp, 0u);
}
