#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "player/PlayerConsole.h"
#include "player/PlayerInterfaces.h"
#include "player/PlayerSettings.h"
#include "support/PlayoutFakes.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// The two interfaces as the playout's source and sink, opened as the
// player opens them: a unit read from the recording goes out to the
// destination on loopback, and only then counts as sent.
TEST(PlayerInterfacesTest, UnitsFromTheRecordingGoOutToTheDestination)
{
    TempDir lDir;
    UdpCounter lDestination;
    ASSERT_GT(lDestination.Port(), 1024);
    ASSERT_TRUE(WriteRecording(lDir.File("rec.mdi"), MakeMdiUnits(3, 0, 40)));
    PlayerSettings lSettings;
    std::snprintf(lSettings.cszInputFileName, sizeof lSettings.cszInputFileName, "rec.mdi");
    std::snprintf(lSettings.cszDrmOutputAddress, sizeof lSettings.cszDrmOutputAddress, "127.0.0.1");
    lSettings.ciDrmOutputPort = lDestination.Port();
    FakeClock lClock;
    ScriptedKeys lKeys(lClock);
    std::string lOutput;
    PlayerConsole lConsole(lKeys, [&](const std::string& aText) { lOutput += aText; });

    PlayerInterfaces lInterfaces;
    // The step for after the first send runs once, when that send is done.
    int liSteps = 0;
    lInterfaces.SetAfterFirstSend([&] { ++liSteps; });
    ASSERT_EQ(lInterfaces.Open(lConsole, lSettings), PlayerConsole::CONTINUE) << lOutput;
    EXPECT_EQ(lOutput, "");
    EXPECT_EQ(lInterfaces.GetReceiver()->GetMaxNetworkDelay(), PlayerInterfaces::RECEIVER_MAX_NETWORK_DELAY_MS);
    UnitSource& lSource = lInterfaces;
    UnitSink& lSink = lInterfaces;
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        MDIUnit lUnit(0, 0, 0);
        ASSERT_EQ(lSource.ReceiveMDI(&lUnit), SUCCESSFUL);
        ASSERT_EQ(lUnit.Parse(), SUCCESSFUL);
        // The unit before the first send is read in this thread: no task
        // fills the FIFO ahead of it yet.
        if (i == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(lInterfaces.GetReceiver()->GetPendingCount(lInterfaces.GetReceiver()->cMDIIndex), 0u);
        }
        uint32_t liuDlfc = 0;
        EXPECT_EQ(lUnit.GetDLFC(&liuDlfc), SUCCESSFUL);
        EXPECT_EQ(liuDlfc, 40 + i);
        EXPECT_EQ(liSteps, i == 0 ? 0 : 1);
        EXPECT_TRUE(lSink.Send(&lUnit));
        EXPECT_EQ(liSteps, 1);
        // The first unit goes down the stack in the caller's thread: it is
        // out when Send returns. Later ones are queued for the task.
        if (i == 0) {
            EXPECT_EQ(lSink.GetSentCount(), 1u);
            // The receiving task starts with it and reads ahead.
            EXPECT_TRUE(WaitFor([&] {
                return lInterfaces.GetReceiver()->GetPendingCount(lInterfaces.GetReceiver()->cMDIIndex) > 0;
            }));
        }
        EXPECT_TRUE(WaitFor([&] { return lSink.GetSentCount() == i + 1; }));
        EXPECT_TRUE(WaitFor([&] { return lDestination.Count() == static_cast<int>(i + 1); }));
        EXPECT_EQ(lSink.GetSendStatus(), 0);
    }
    lSink.StopAndDelete();
    EXPECT_EQ(lInterfaces.GetReceiver(), nullptr);
    EXPECT_EQ(lInterfaces.GetSender(), nullptr);
    EXPECT_EQ(lSink.GetSentCount(), 0u);
}

} // namespace
