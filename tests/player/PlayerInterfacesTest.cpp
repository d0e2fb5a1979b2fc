#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "player/PlayerConsole.h"
#include "player/PlayerInterfaces.h"
#include "player/PlayerSettings.h"
#include "rtos/SemaphoreDirectives.h"
#include "rtos/TaskDirectives.h"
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
#include <vector>

namespace {

// rec.mdi of the run's folder played to a loopback port.
PlayerSettings ToLoopback(int aiPort)
{
    PlayerSettings lSettings;
    std::snprintf(lSettings.cszInputFileName, sizeof lSettings.cszInputFileName, "rec.mdi");
    std::snprintf(lSettings.cszDrmOutputAddress, sizeof lSettings.cszDrmOutputAddress, "127.0.0.1");
    lSettings.ciDrmOutputPort = aiPort;
    return lSettings;
}

// The two interfaces as the playout's source and sink, opened as the
// player opens them: a unit read from the recording goes out to the
// destination on loopback, and only then counts as sent.
TEST(PlayerInterfacesTest, UnitsFromTheRecordingGoOutToTheDestination)
{
    TempDir lDir;
    UdpCounter lDestination;
    ASSERT_GT(lDestination.Port(), 1024);
    ASSERT_TRUE(WriteRecording(lDir.File("rec.mdi"), MakeMdiUnits(3, 0, 40)));
    const PlayerSettings lSettings = ToLoopback(lDestination.Port());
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

// An output that finds the process's table of tasks or of semaphores full
// fails the opening with the limit named in its cause line, rather than
// borrowing a semaphore of another interface (the playout then deadlocked).
TEST(PlayerInterfacesTest, AnOutputThatFindsATableFullFailsWithTheLimitNamed)
{
    const struct {
        const char* mLabel;
        bool mbTasks;
        size_t miuRoom; // left for the recording's interface and the output
        const char* mMessage;
        const char* mCause;
    } kCases[] = {
        {"tasks", true, 1, "Unable to open port",
         "no task could be made for its interface: all 50 slots of the process's task table are taken"},
        {"semaphores", false, DCPInterface::SEMAPHORES_TAKEN + 3, "Unable to enable MDI",
         "no semaphore could be made for its interface: all 50 entries of the process's semaphore table are taken"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mLabel);
        TempDir lDir;
        UdpCounter lDestination;
        ASSERT_GT(lDestination.Port(), 1024);
        ASSERT_TRUE(WriteRecording(lDir.File("rec.mdi"), MakeMdiUnits(3, 0, 40)));
        const PlayerSettings lSettings = ToLoopback(lDestination.Port());
        FakeClock lClock;
        ScriptedKeys lKeys(lClock);
        std::string lOutput;
        std::string lCauses;
        PlayerConsole lConsole(
            lKeys, [&](const std::string& aText) { lOutput += aText; },
            [&](const std::string& aText) { lCauses += aText; });

        std::vector<rtems_id> lFillers;
        for (rtems_id lId = 0;;) {
            const rtems_status_code liStatus = lCase.mbTasks ? rtems_task_create(0x46494c4c, 1, 0, 0, 0, &lId)
                                                             : rtems_semaphore_create(0x46494c4c, 0, 0, 0, &lId);
            if (liStatus != RTEMS_SUCCESSFUL) {
                break;
            }
            lFillers.push_back(lId);
        }
        const auto Free = [&](size_t aiuCount) {
            for (; aiuCount > 0 && !lFillers.empty(); --aiuCount) {
                static_cast<void>(lCase.mbTasks ? rtems_task_delete(lFillers.back())
                                                : rtems_semaphore_delete(lFillers.back()));
                lFillers.pop_back();
            }
        };
        Free(lCase.miuRoom);
        {
            PlayerInterfaces lInterfaces;
            EXPECT_EQ(lInterfaces.Open(lConsole, lSettings), PlayerConsole::EXIT_FAILURE_STATUS) << lOutput;
            EXPECT_NE(lOutput.find(lCase.mMessage), std::string::npos) << lOutput;
            EXPECT_NE(lCauses.find("the destination 127.0.0.1:" + std::to_string(lDestination.Port()) +
                                   " cannot be used: " + lCase.mCause),
                      std::string::npos)
                << lCauses;
            lInterfaces.StopAndDelete();
        }
        Free(lFillers.size());
        EXPECT_EQ(lDestination.Count(), 0);
    }
}

} // namespace
