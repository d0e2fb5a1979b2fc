#include "player/HostPlayoutClock.h"
#include "player/FailureCause.h"
#include "player/LiveInput.h"
#include "support/CapturingSink.h"
#include "support/FreeUdpPort.h"

#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/StatusCodes.h"

#include <gtest/gtest.h>

#include <string>

// A live port another program already receives on is the operator's
// commonest mistake: the cause says so in the words the tools use.
TEST(LiveInputTest, APortAnotherProgramHoldsIsNamedAsSuch)
{
    const std::string lAddress = "dcp.udp.pft://any:" + std::to_string(FreeUdpPort());
    CapturingSink lSink;
    DRMNetworkInterface lHolder(Direction::RECEIVING, DRMNetworkInterface::MIN_NETWORK_DELAY_MS, lSink);
    ASSERT_EQ(lHolder.Open(lAddress.c_str(), 0), SUCCESSFUL);

    HostPlayoutClock lClock;
    LiveInput lLive(lClock);
    std::string lError;
    EXPECT_FALSE(lLive.Open(lAddress, &lError));
    EXPECT_NE(lError.find("the live feed " + lAddress + " cannot be received: address in use: another program "
                          "already receives on UDP port " + lAddress.substr(lAddress.rfind(':') + 1)),
              std::string::npos)
        << lError;
    lHolder.Stop();
}

TEST(LiveInputTest, OtherOpenFailuresGiveTheSystemsWordsOrTheStatus)
{
    struct Case {
        const char* mpszLast;
        int32_t miStatus;
        const char* mpszEnd;
    } const kCases[] = {
        {"connecting socket failed. Error: 13", SOCKET_FAILED, "cannot be received: Permission denied (13)"},
        {"", SOCKET_FAILED, "cannot be received: "},
    };
    for (const Case& lCase : kCases) {
        const std::string lCause = FailureCause::LiveOpen("dcp.udp://any:9", lCase.miStatus, lCase.mpszLast);
        EXPECT_EQ(lCause.rfind("the live feed dcp.udp://any:9 ", 0), 0u) << lCause;
        EXPECT_NE(lCause.find(lCase.mpszEnd), std::string::npos) << lCause;
        EXPECT_EQ(lCause.find("address in use"), std::string::npos) << lCause;
    }
}
