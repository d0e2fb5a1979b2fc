#include "player/PlayerRunRig.h"
#include "support/ExampleRecording.h"
#include "support/TempDir.h"
#include "support/UnitReceiver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

// The player plays a recording to a destination on loopback, run
// in-process (PlayerRunRig).
namespace {

using player_run_rig::PlayerRun;
using player_run_rig::PlayerRunRig;

class PlayoutRunTest : public ::testing::Test {
protected:
    TempDir cDir;
};

// The README's example: the files the generator writes play as they are
// (only the port is moved to one that is free here).
TEST_F(PlayoutRunTest, ExampleRecordingPlays)
{
    ASSERT_TRUE(WriteExampleFiles(cDir.Path()));
    ASSERT_TRUE(cDir.Exists(EXAMPLE_RECORDING_NAME));
    const std::string lSettings = cDir.ReadFile("VANTREL Ondolix.ini");
    EXPECT_NE(lSettings.find("InputFileName=example.mdi\n"), std::string::npos);
    EXPECT_NE(lSettings.find("DrmOutputAddress=127.0.0.1\n"), std::string::npos);
    EXPECT_NE(lSettings.find("DrmOutputPort=9998\n"), std::string::npos);

    UnitReceiver lReceiver;
    ASSERT_TRUE(lReceiver.Open("dcp.udp.pft"));
    std::ofstream(cDir.File("VANTREL Ondolix.ini"), std::ios::binary)
        << "[Settings]\nInputFileName=example.mdi\nDrmOutputAddress=127.0.0.1\nDrmOutputPort=" << lReceiver.Port()
        << "\n";
    PlayerRunRig lRig;
    // q after the third unit.
    lRig.mKeys.Type('q', FakeClock::START_MICROS + 1000 * player_run_rig::kMs);
    const PlayerRun lRun = lRig.Run({});
    EXPECT_EQ(lRun.miStatus, 0);
    EXPECT_EQ(lReceiver.Drain(3), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(lReceiver.Identities(), (std::vector<uint8_t>{0, 1, 2})) << "whole super-frames from the first";
    EXPECT_NE(lRun.mOutput.find("DRM Mode:\n\tSpectrum Occupancy => 10KHz\n\tRobustness Mode => B\n"),
              std::string::npos)
        << lRun.mOutput;
}

} // namespace
