#include "ToolTestHelpers.h"

#include "tools/MdiSink.h"

#include "networking/TAGPacket.h"
#include "support/PlayerProcess.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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

// What the receiving stack drops below the MDI units is counted by reason,
// in the summary and in its JSON: here AF packets whose bytes were changed
// on disk (their CRC fails), a fragment whose header was changed, and a
// record of another protocol.
TEST(MdiinfoTest, WhatTheStackDroppedIsCountedByReason)
{
    TempDir lDir;
    ASSERT_TRUE(WriteRecording(lDir.File("good.mdi"), MakeMdiUnits(30)));
    const std::string lImage = lDir.ReadFile("good.mdi");
    std::vector<Bytes> lRecords;
    for (size_t liAt = 0; liAt + 8 <= lImage.size();) {
        const uint32_t luBits = (uint32_t(uint8_t(lImage[liAt + 4])) << 24) |
                                (uint32_t(uint8_t(lImage[liAt + 5])) << 16) |
                                (uint32_t(uint8_t(lImage[liAt + 6])) << 8) | uint8_t(lImage[liAt + 7]);
        const size_t liSize = 8 + luBits / 8;
        lRecords.emplace_back(lImage.begin() + long(liAt), lImage.begin() + long(liAt + liSize));
        liAt += liSize;
    }
    ASSERT_EQ(lRecords.size(), 30u);
    // Record header 32 bytes, PFT header with addresses 18, AF header 10.
    const size_t kAfPayload = 32 + 18 + 10;
    Bytes lFile;
    for (size_t i = 0; i < lRecords.size(); ++i) {
        Bytes lRecord = lRecords[i];
        if (i % 3 != 0)
            lRecord[kAfPayload + 5] ^= 0x10;
        lFile.insert(lFile.end(), lRecord.begin(), lRecord.end());
        if (i == 4) {
            Bytes lDamagedHeader = lRecords[i];
            lDamagedHeader[32 + 5] ^= 0x01;
            lFile.insert(lFile.end(), lDamagedHeader.begin(), lDamagedHeader.end());
            Bytes lOther = lRecords[i];
            lOther[32] = 'X';
            lOther[33] = 'Y';
            lFile.insert(lFile.end(), lOther.begin(), lOther.end());
        }
    }
    {
        std::FILE* lpOut = std::fopen("flipped.mdi", "wb");
        ASSERT_NE(lpOut, nullptr);
        std::fwrite(lFile.data(), 1, lFile.size(), lpOut);
        std::fclose(lpOut);
    }

    ProgramRun lText = RunProgram("mdiinfo", {"-s", "flipped.mdi"});
    ASSERT_EQ(lText.miStatus, 0) << lText.mErrors;
    EXPECT_EQ(SummaryValue(lText.mOutput, "units"), 10) << lText.mOutput;
    EXPECT_EQ(SummaryValue(lText.mOutput, "dropped as malformed"), 0);
    EXPECT_EQ(SummaryValue(lText.mOutput, "bad AF CRC"), 20);
    EXPECT_EQ(SummaryValue(lText.mOutput, "bad PFT header CRC"), 1);
    EXPECT_EQ(SummaryValue(lText.mOutput, "not DCP"), 1);
    EXPECT_EQ(SummaryValue(lText.mOutput, "given up"), 0);
    EXPECT_EQ(SummaryValue(lText.mOutput, "duplicate fragments"), 0);

    ProgramRun lJson = RunProgram("mdiinfo", {"-j", "flipped.mdi"});
    ASSERT_EQ(lJson.miStatus, 0) << lJson.mErrors;
    EXPECT_NE(lJson.mOutput.find("\"dropped\":{\"not_dcp\":1,\"bad_pft_header_crc\":1,\"bad_pft_header\":0,"
                                 "\"duplicate_fragments\":0,\"fec_failed\":0,\"given_up\":0,\"bad_af_crc\":20,"),
              std::string::npos)
        << lJson.mOutput;
}
