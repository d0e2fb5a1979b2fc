#include "ToolTestHelpers.h"

#include "support/PlayerProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tooltest;

// The whole chain on loopback: mdigen writes a recording, mdiplayer plays
// it, dcpcopy records the live feed, mdiinfo inspects both recordings.
TEST(PipelineTest, PlayedUnitsComeBackRenumberedAndComplete)
{
    TempDir lDir;
    // Starts in the middle of a super-frame: the player skips the first two
    // units, so the recorded unit k is the generated unit k + 2 with dlfc k.
    ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", "15", "--first-identity", "1", "--sdc", "--tist"}).miStatus, 0);
    const int liPort = FreeUdpPort();
    WritePlayerSettings("gen.mdi", liPort);

    const int liRecorded = 12;
    PlayerProcess lCopy;
    ASSERT_TRUE(lCopy.Start(Program("dcpcopy"), {"dcp.udp.pft://127.0.0.1:" + std::to_string(liPort),
                                                 "dcp.file.pft:copy.mdi:" + std::to_string(liRecorded) + ":0"}));
    ASSERT_TRUE(lCopy.WaitForOutput("Copying", kTimeoutMs)) << lCopy.Errors();

    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(Program("mdiplayer")));
    EXPECT_EQ(lCopy.Wait(kTimeoutMs), 0) << lCopy.Output() << lCopy.Errors();
    EXPECT_NE(lCopy.Output().find("record limit reached: 12 units recorded in copy.mdi"), std::string::npos)
        << lCopy.Output();
    lPlayer.Send("q");
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output();

    ProgramRun lGenerated = RunProgram("mdiinfo", {"gen.mdi"});
    ProgramRun lCopied = RunProgram("mdiinfo", {"copy.mdi"});
    ASSERT_EQ(lCopied.miStatus, 0) << lCopied.mErrors;
    std::vector<UnitLine> lGeneratedLines = UnitLines(lGenerated.mOutput);
    std::vector<UnitLine> lCopiedLines = UnitLines(lCopied.mOutput);
    ASSERT_EQ(lGeneratedLines.size(), 15u);
    ASSERT_EQ(lCopiedLines.size(), size_t(liRecorded)) << lCopied.mOutput;
    for (size_t k = 0; k < lCopiedLines.size(); ++k) {
        EXPECT_EQ(lCopiedLines[k].muDlfc, k) << "renumbered from 0 without a gap";
        // Identity, sizes, stream data hash and items: the same unit.
        EXPECT_EQ(lCopiedLines[k].mRest, lGeneratedLines[k + 2].mRest) << "unit " << k;
    }
    EXPECT_EQ(SummaryValue(lCopied.mOutput, "units"), liRecorded);
    EXPECT_EQ(SummaryValue(lCopied.mOutput, "complete super-frames"), liRecorded / 3);
    EXPECT_EQ(SummaryValue(lCopied.mOutput, "dlfc gaps"), 0);
    EXPECT_EQ(SummaryValue(lCopied.mOutput, "dropped as malformed"), 0);
}

// mdiinfo on the live feed: one line per unit with its arrival time and the
// grid statistics in the summary; dcpcopy relays a recording paced at one
// unit per 400 ms.
TEST(PipelineTest, LiveFeedArrivalsOnTheFrameGrid)
{
    TempDir lDir;
    ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", "8"}).miStatus, 0);
    const int liPort = FreeUdpPort();
    PlayerProcess lInfo;
    ASSERT_TRUE(lInfo.Start(Program("mdiinfo"), {"-n", "8", "-t", "30", "dcp.udp.pft://127.0.0.1:" +
                                                                         std::to_string(liPort)}));
    ASSERT_TRUE(lInfo.WaitForOutput("Watching", kTimeoutMs)) << lInfo.Errors();
    ProgramRun lCopy = RunProgram("dcpcopy", {"--pace", "gen.mdi", "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort)});
    EXPECT_EQ(lCopy.miStatus, 0) << lCopy.mErrors;
    ASSERT_EQ(lInfo.Wait(kTimeoutMs), 0) << lInfo.Errors();
    const std::string& lOutput = lInfo.Output();
    std::vector<UnitLine> lLines = UnitLines(lOutput);
    ASSERT_EQ(lLines.size(), 8u) << lOutput;
    EXPECT_NE(lOutput.find("  t=0.000\n"), std::string::npos) << lOutput;
    EXPECT_EQ(SummaryValue(lOutput, "lost units"), 0);
    // Paced sends: the period is 400 ms on average. Loose bounds, the
    // machine is shared; the exact figures belong to a benchmark.
    std::smatch lMatch;
    ASSERT_TRUE(std::regex_search(lOutput, lMatch, std::regex("mean period:\\s+([0-9.]+) ms"))) << lOutput;
    double ldPeriod = std::stod(lMatch[1]);
    EXPECT_GE(ldPeriod, 380.0);
    EXPECT_LE(ldPeriod, 450.0);
    ASSERT_TRUE(std::regex_search(lOutput, lMatch, std::regex("deviation from grid:\\s+p99 ([0-9.]+) ms, max ([0-9.]+) ms")))
        << lOutput;
    EXPECT_LE(std::stod(lMatch[1]), std::stod(lMatch[2]));
    EXPECT_LE(std::stod(lMatch[2]), 200.0);
}
