#include "ToolTestHelpers.h"

#include "tools/MdiSink.h"

#include "networking/TAGPacket.h"
#include "support/PlayerProcess.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using namespace tooltest;

namespace {

using Bytes = std::vector<uint8_t>;

void Item(Bytes& aUnit, const char* apszName, const Bytes& aValue, uint32_t auBits = 0)
{
    aUnit.insert(aUnit.end(), apszName, apszName + 4);
    uint32_t luBits = auBits != 0 ? auBits : uint32_t(aValue.size() * 8);
    for (int i = 3; i >= 0; --i) {
        aUnit.push_back(uint8_t(luBits >> (8 * i)));
    }
    aUnit.insert(aUnit.end(), aValue.begin(), aValue.end());
}

// A unit with the given items left out or changed.
Bytes Unit(uint32_t auDlfc, bool abStream = true, bool abShortFac = false, const char* apszProtocol = "DMDI")
{
    Bytes lUnit;
    Item(lUnit, "*ptr", {uint8_t(apszProtocol[0]), uint8_t(apszProtocol[1]), uint8_t(apszProtocol[2]),
                         uint8_t(apszProtocol[3]), 0, 0, 0, 0});
    Item(lUnit, "dlfc", {0, 0, 0, uint8_t(auDlfc)});
    Bytes lFac = MakeFac(uint8_t(auDlfc % 3));
    if (abShortFac) {
        lFac.resize(8);
    }
    Item(lUnit, "fac_", lFac);
    Item(lUnit, "sdci", {0, 1, 2, 3});
    Item(lUnit, "robm", {1});
    if (abStream) {
        Item(lUnit, "str0", Bytes(100, uint8_t(auDlfc)));
    }
    return lUnit;
}

const std::vector<Bytes> kUnits = {
    Unit(0), Unit(1), Unit(2, false), Unit(3), Unit(4, true, true), Unit(5),
};

} // namespace

TEST(MdiinfoTest, MalformedUnitsOfARecordingAreCountedAndNamed)
{
    TempDir lDir;
    std::vector<Bytes> lUnits = kUnits;
    lUnits.push_back(Unit(6, true, false, "DSDI"));
    ASSERT_TRUE(WriteRecording(lDir.File("bad.mdi"), lUnits));
    ProgramRun lInfo = RunProgram("mdiinfo", {"bad.mdi"});
    ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
    EXPECT_NE(lInfo.mOutput.find("     2  malformed unit dropped (error 26, MISSING_ITEM)\n"), std::string::npos)
        << lInfo.mOutput;
    EXPECT_NE(lInfo.mOutput.find("     4  malformed unit dropped (error 17, BAD_ITEM_LENGTH)\n"), std::string::npos)
        << lInfo.mOutput;
    EXPECT_NE(lInfo.mOutput.find("     6  TAG packet that is no MDI unit dropped\n"), std::string::npos)
        << lInfo.mOutput;
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "units"), 4);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "dropped as malformed"), 3);
    // 0, 1, 3, 5: two holes where the malformed units were.
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "dlfc gaps"), 2);
}

TEST(MdiinfoTest, MalformedUnitsOfALiveFeedAreCounted)
{
    TempDir lDir;
    const std::string lAddress = "dcp.udp.pft://127.0.0.1:" + std::to_string(FreeUdpPort());
    PlayerProcess lInfo;
    ASSERT_TRUE(lInfo.Start(Program("mdiinfo"), {"-t", "60", lAddress}));
    ASSERT_TRUE(lInfo.WaitForOutput("Watching", kTimeoutMs)) << lInfo.Errors();

    MdiSink lSink;
    std::string lError;
    ASSERT_TRUE(lSink.Open(lAddress, &lError)) << lError;
    for (const Bytes& lUnit : kUnits) {
        TAGPacket lPacket(uint32_t(lUnit.size()));
        lPacket.Append(uint32_t(lUnit.size()), lUnit.data());
        lPacket.cPayloadProtocol = "DMDI";
        EXPECT_EQ(lSink.Send(&lPacket), 0);
    }
    EXPECT_EQ(lSink.Close(), 0);
    // Stop once the last unit is in.
    EXPECT_TRUE(lInfo.WaitForOutput("dlfc=5 ", kTimeoutMs)) << lInfo.Output();
    lInfo.Signal(SIGTERM);
    ASSERT_EQ(lInfo.Wait(kTimeoutMs), 0) << lInfo.Errors();
    const std::string& lOutput = lInfo.Output();
    EXPECT_NE(lOutput.find("malformed unit dropped (error 26, MISSING_ITEM)\n"), std::string::npos) << lOutput;
    EXPECT_NE(lOutput.find("malformed unit dropped (error 17, BAD_ITEM_LENGTH)\n"), std::string::npos) << lOutput;
    EXPECT_EQ(SummaryValue(lOutput, "units"), 4) << lOutput;
    EXPECT_EQ(SummaryValue(lOutput, "dropped as malformed"), 2);
    EXPECT_EQ(SummaryValue(lOutput, "dlfc gaps"), 2);
    // The frame counter cannot tell a malformed unit from a lost one.
    EXPECT_EQ(SummaryValue(lOutput, "lost units"), 2);
}
