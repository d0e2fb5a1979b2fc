#include "ToolTestHelpers.h"

#include "media/endpoint/MdiSink.h"

#include "networking/wire/TAGPacket.h"
#include "support/PlayerProcess.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sstream>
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
        EXPECT_EQ(lPacket.Append(uint32_t(lUnit.size()), lUnit.data()), SUCCESSFUL);
        lPacket.SetPayloadProtocol("DMDI");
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

    // The AF layer says what it dropped; the tool's output never carries
    // it, and only -v shows it, on standard error.
    const std::string kSaid = "AF Packet Parsing Failed\n";
    for (const ProgramRun* lpRun : {&lText, &lJson}) {
        EXPECT_EQ(lpRun->mOutput.find(kSaid), std::string::npos) << lpRun->mOutput;
        EXPECT_EQ(lpRun->mErrors.find(kSaid), std::string::npos) << lpRun->mErrors;
    }
    ProgramRun lVerbose = RunProgram("mdiinfo", {"-v", "-j", "flipped.mdi"});
    ASSERT_EQ(lVerbose.miStatus, 0) << lVerbose.mErrors;
    EXPECT_EQ(lVerbose.mOutput, lJson.mOutput);
    EXPECT_NE(lVerbose.mErrors.find(kSaid), std::string::npos) << lVerbose.mErrors;
}

// A recording far over the player's limit is read whole in one pass, and
// its records' time items time its units as arrivals time a live feed.
TEST(MdiinfoTest, LongRecordingsAreReadWholeAndTimedByTheirRecords)
{
    TempDir lDir;
    ASSERT_EQ(RunProgram("mdigen", {"long.mdi", "-n", "600"}).miStatus, 0);
    ASSERT_GT(lDir.ReadFile("long.mdi").size(), 2u * 524288);
    ProgramRun lInfo = RunProgram("mdiinfo", {"long.mdi"});
    ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
    EXPECT_EQ(UnitLines(lInfo.mOutput).size(), 600u);
    EXPECT_NE(lInfo.mOutput.find("   599  dlfc=599 fac=2 "), std::string::npos);
    EXPECT_NE(lInfo.mOutput.find("  t=239.600\n"), std::string::npos) << "unit 599, 599 frames after unit 0";
    EXPECT_NE(lInfo.mOutput.find("  timing from:           record time items\n"
                                 "  mean period:           400.000 ms\n"
                                 "  deviation from grid:   p99 0.000 ms, max 0.000 ms\n"
                                 "  lost units:            0\n"),
              std::string::npos)
        << lInfo.mOutput;

    ProgramRun lCopy = RunProgram("dcpcopy", {"-q", "long.mdi", "dcp.file.pft:copy.mdi:0:0"});
    ASSERT_EQ(lCopy.miStatus, 0) << lCopy.mErrors;
    EXPECT_NE(lCopy.mOutput.find("dcpcopy: 600 units copied"), std::string::npos) << lCopy.mOutput;
    EXPECT_EQ(SummaryValue(RunProgram("mdiinfo", {"-s", "copy.mdi"}).mOutput, "units"), 600);
}

// The sdci item's stream lengths are shown, and a unit whose item
// disagrees with its streams is warned about and counted.
TEST(MdiinfoTest, AnSdciThatDisagreesIsWarnedAbout)
{
    TempDir lDir;
    std::vector<Bytes> lUnits = {Unit(0), Unit(1)};
    // Unit 1 says what its str0 holds: parts A and B of 0 and 100 bytes.
    const Bytes lAgreeing = {'s', 'd', 'c', 'i', 0, 0, 0, 32, 0x00, 0x00, 0x00, 0x64};
    const Bytes lOld = {'s', 'd', 'c', 'i', 0, 0, 0, 32, 0x00, 0x01, 0x02, 0x03};
    auto lAt = std::search(lUnits[1].begin(), lUnits[1].end(), lOld.begin(), lOld.end());
    ASSERT_NE(lAt, lUnits[1].end());
    std::copy(lAgreeing.begin(), lAgreeing.end(), lAt);
    ASSERT_TRUE(WriteRecording(lDir.File("sdci.mdi"), lUnits));

    ProgramRun lInfo = RunProgram("mdiinfo", {"sdci.mdi"});
    ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
    EXPECT_NE(lInfo.mOutput.find(" str=100 sdci=16+515 data="), std::string::npos) << lInfo.mOutput;
    EXPECT_NE(lInfo.mOutput.find("     0  warning: the sdci item gives streams of 531 bytes, the stream items "
                                 "hold 100\n"),
              std::string::npos)
        << lInfo.mOutput;
    EXPECT_NE(lInfo.mOutput.find(" str=100 sdci=0+100 data="), std::string::npos);
    EXPECT_EQ(lInfo.mOutput.find("     1  warning:"), std::string::npos);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "sdci mismatches"), 1);
}

// --json-lines: one JSON object per unit, the same facts as the text line,
// and nothing else on standard output (the summary's object last with -j).
TEST(MdiinfoTest, JsonLinesGiveOneObjectPerUnit)
{
    TempDir lDir;
    std::vector<Bytes> lUnits = kUnits;
    lUnits.push_back(Unit(6, true, false, "DSDI"));
    ASSERT_TRUE(WriteRecording(lDir.File("bad.mdi"), lUnits));
    ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", "5", "--sdc", "--tist", "-s", "2", "-b", "300"}).miStatus, 0);
    for (const char* lpszSource : {"gen.mdi", "bad.mdi"}) {
        SCOPED_TRACE(lpszSource);
        ProgramRun lText = RunProgram("mdiinfo", {lpszSource});
        ASSERT_EQ(lText.miStatus, 0) << lText.mErrors;
        const std::vector<UnitLine> lTextUnits = UnitLines(lText.mOutput);
        for (bool lbWithSummary : {false, true}) {
            std::vector<std::string> lArguments = {"--json-lines", lpszSource};
            if (lbWithSummary) {
                lArguments.push_back("-j");
            }
            ProgramRun lJson = RunProgram("mdiinfo", lArguments);
            ASSERT_EQ(lJson.miStatus, 0) << lJson.mErrors;
            std::vector<nlohmann::json> lObjects;
            std::istringstream lStream(lJson.mOutput);
            std::string lLine;
            while (std::getline(lStream, lLine)) {
                ASSERT_TRUE(nlohmann::json::accept(lLine)) << "not JSON: " << lLine;
                lObjects.push_back(nlohmann::json::parse(lLine));
                ASSERT_TRUE(lObjects.back().is_object()) << lLine;
            }
            if (lbWithSummary) {
                ASSERT_FALSE(lObjects.empty());
                EXPECT_EQ(lObjects.back()["units"], lTextUnits.size());
                lObjects.pop_back();
            }
            size_t liUnit = 0;
            for (size_t i = 0; i < lObjects.size(); ++i) {
                const nlohmann::json& lObject = lObjects[i];
                EXPECT_EQ(lObject["index"], i);
                if (lObject.contains("malformed")) {
                    continue;
                }
                ASSERT_LT(liUnit, lTextUnits.size());
                const UnitLine& lUnit = lTextUnits[liUnit++];
                EXPECT_EQ(lObject["dlfc"], lUnit.muDlfc);
                // The text line's fields, from their JSON values.
                std::string lSizes;
                for (const nlohmann::json& lBytes : lObject["streams"]) {
                    lSizes += (lSizes.empty() ? "" : ",") + std::to_string(int(lBytes));
                }
                std::string lItems;
                for (const nlohmann::json& lItem : lObject["items"]) {
                    lItems += (lItems.empty() ? "" : ",") + lItem.get<std::string>();
                }
                const std::string lExpected = "fac=" + std::to_string(int(lObject["fac_identity"])) +
                                              " size=" + std::to_string(int(lObject["size"])) + " str=" + lSizes;
                EXPECT_EQ(lUnit.mRest.rfind(lExpected, 0), 0u) << lUnit.mRest << " / " << lObject.dump();
                EXPECT_NE(lUnit.mRest.find(" data=" + lObject["data_hash"].get<std::string>() + " "),
                          std::string::npos)
                    << lUnit.mRest;
                EXPECT_NE(lUnit.mRest.find(" items=" + lItems), std::string::npos) << lUnit.mRest;
            }
            EXPECT_EQ(liUnit, lTextUnits.size());
        }
    }
    // The malformed ones by their index, with the error's code and name.
    ProgramRun lBad = RunProgram("mdiinfo", {"--json-lines", "bad.mdi"});
    EXPECT_NE(lBad.mOutput.find("{\"index\":2,\"malformed\":true,\"error\":26,\"error_name\":\"MISSING_ITEM\"}\n"),
              std::string::npos)
        << lBad.mOutput;
    EXPECT_NE(lBad.mOutput.find("{\"index\":6,\"malformed\":true,\"error\":null,\"error_name\":null}\n"),
              std::string::npos)
        << lBad.mOutput;
    // Recordings with time items are timed.
    ProgramRun lTimed = RunProgram("mdiinfo", {"--json-lines", "-n", "2", "gen.mdi"});
    EXPECT_NE(lTimed.mOutput.find(",\"t\":0.4}\n"), std::string::npos) << lTimed.mOutput;
}
