#include "ToolTestHelpers.h"

#include "host/CaptureFile.h"
#include "support/PlayerProcess.h"
#include "support/TempDir.h"
#include "media/capture/CaptureFrame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tooltest;

// Packet captures as a source of mdiinfo and dcpcopy, and as dcpcopy's
// destination: the datagrams of one port go through the receiving stack of
// a live feed, timed by the capture's clock.
namespace {

using Bytes = std::vector<uint8_t>;

struct Datagram {
    uint64_t muMicros = 0;
    uint16_t mwPort = 0;
    Bytes mPayload;
};

// The UDP datagrams of a capture, in order.
std::vector<Datagram> ReadDatagrams(const std::string& aPath)
{
    std::vector<Datagram> lDatagrams;
    CaptureFile lFile;
    std::string lError;
    EXPECT_TRUE(lFile.OpenRead(aPath, &lError)) << lError;
    CaptureFile::Record lRecord;
    while (lFile.Read(&lRecord) == CaptureFile::Step::RECORD) {
        CaptureFrame::Datagram lDatagram;
        if (CaptureFrame::Parse(lFile.GetLink(), lRecord.mpData, lRecord.miuCaptured, &lDatagram) ==
            CaptureFrame::Kind::UDP) {
            lDatagrams.push_back({lRecord.miuMicros, lDatagram.mwDestinationPort,
                                  Bytes(lDatagram.mpPayload, lDatagram.mpPayload + lDatagram.miuLength)});
        }
    }
    return lDatagrams;
}

// An IPv4 packet with a UDP datagram from and to 127.0.0.1.
Bytes IpPacket(uint16_t awPort, const Bytes& aPayload)
{
    CaptureFrame::Datagram lDatagram;
    lDatagram.miuSource = 0x7F000001u;
    lDatagram.miuDestination = 0x7F000001u;
    lDatagram.mwSourcePort = 40000;
    lDatagram.mwDestinationPort = awPort;
    lDatagram.mpPayload = aPayload.data();
    lDatagram.miuLength = uint32_t(aPayload.size());
    Bytes lFrame(CaptureFrame::FRAME_OVERHEAD + aPayload.size());
    CaptureFrame::Build(lDatagram, 1, lFrame.data());
    return Bytes(lFrame.begin() + CaptureFrame::ETHERNET_HEADER, lFrame.end());
}

struct Frame {
    uint64_t muMicros = 0;
    Bytes mBytes;
    uint32_t muCaptured = 0; // 0: all
};

// A classic pcap file (little-endian, microseconds) of the given link type,
// written byte by byte.
void WritePcap(const std::string& aPath, uint32_t auLinkType, const std::vector<Frame>& aFrames)
{
    Bytes lFile;
    auto lPut32 = [&](uint32_t auValue) {
        for (int i = 0; i < 4; ++i) {
            lFile.push_back(uint8_t(auValue >> (8 * i)));
        }
    };
    lPut32(0xA1B2C3D4u);
    lPut32(0x00040002u); // version 2.4
    lPut32(0);
    lPut32(0);
    lPut32(65535);
    lPut32(auLinkType);
    for (const Frame& lFrame : aFrames) {
        const uint32_t luCaptured = lFrame.muCaptured != 0 ? lFrame.muCaptured : uint32_t(lFrame.mBytes.size());
        lPut32(uint32_t(lFrame.muMicros / 1000000));
        lPut32(uint32_t(lFrame.muMicros % 1000000));
        lPut32(luCaptured);
        lPut32(uint32_t(lFrame.mBytes.size()));
        lFile.insert(lFile.end(), lFrame.mBytes.begin(), lFrame.mBytes.begin() + luCaptured);
    }
    std::FILE* lpFile = std::fopen(aPath.c_str(), "wb");
    ASSERT_NE(lpFile, nullptr);
    ASSERT_EQ(std::fwrite(lFile.data(), 1, lFile.size(), lpFile), lFile.size());
    std::fclose(lpFile);
}

Bytes Cat(const Bytes& aHead, const Bytes& aTail)
{
    Bytes lAll = aHead;
    lAll.insert(lAll.end(), aTail.begin(), aTail.end());
    return lAll;
}

const Bytes kEthernet = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00};

// Ethernet frames of the datagrams, on the ports they had.
std::vector<Frame> EthernetFrames(const std::vector<Datagram>& aDatagrams)
{
    std::vector<Frame> lFrames;
    for (const Datagram& lDatagram : aDatagrams) {
        lFrames.push_back({lDatagram.muMicros, Cat(kEthernet, IpPacket(lDatagram.mwPort, lDatagram.mPayload))});
    }
    return lFrames;
}

// "  3  dlfc=.." lines of mdiinfo, without their times.
std::vector<std::string> UnitRests(const std::string& aOutput)
{
    std::vector<std::string> lRests;
    for (const UnitLine& lLine : UnitLines(aOutput)) {
        lRests.push_back(std::to_string(lLine.muDlfc) + " " + lLine.mRest);
    }
    return lRests;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Units of two fragments, so reassembly is part of every case.
        ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", "12", "--sdc", "--tist"}).miStatus, 0);
        ProgramRun lCopy = RunProgram("dcpcopy", {"-q", "--pace", "gen.mdi", "dcp.pcap.pft:own.pcap:127.0.0.1:9998"});
        ASSERT_EQ(lCopy.miStatus, 0) << lCopy.mErrors;
        cDatagrams = ReadDatagrams("own.pcap");
        ASSERT_EQ(cDatagrams.size(), 24u);
        ProgramRun lInfo = RunProgram("mdiinfo", {"gen.mdi"});
        ASSERT_EQ(lInfo.miStatus, 0);
        cUnits = UnitRests(lInfo.mOutput);
        ASSERT_EQ(cUnits.size(), 12u);
    }

    TempDir cDir;
    std::vector<Datagram> cDatagrams;
    std::vector<std::string> cUnits;
};

} // namespace

TEST_F(CaptureTest, EveryLinkTypeGivesTheUnitsOfTheRecording)
{
    struct Case {
        const char* name;
        uint32_t linkType;
        Bytes head;
    };
    const std::vector<Case> lCases = {
        {"Ethernet", 1, kEthernet},
        {"Linux cooked", 113, {0, 0, 0x03, 0x04, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00}},
        {"Linux cooked v2", 276, {0x08, 0x00, 0, 0, 0, 0, 0, 1, 0x03, 0x04, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"BSD loopback", 0, {2, 0, 0, 0}},
        {"OpenBSD loopback", 108, {0, 0, 0, 2}},
        {"raw IP", 101, {}},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.name);
        std::vector<Frame> lFrames;
        for (const Datagram& lDatagram : cDatagrams) {
            lFrames.push_back({lDatagram.muMicros, Cat(lCase.head, IpPacket(9998, lDatagram.mPayload))});
        }
        // Told by content: the name says nothing.
        WritePcap("capture.bin", lCase.linkType, lFrames);
        ProgramRun lInfo = RunProgram("mdiinfo", {"capture.bin"});
        ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
        EXPECT_EQ(UnitRests(lInfo.mOutput), cUnits);
        EXPECT_NE(lInfo.mOutput.find("Reading capture.bin: UDP port 9998, the one with the most DCP datagrams (24)\n"),
                  std::string::npos)
            << lInfo.mOutput;
        EXPECT_EQ(SummaryValue(lInfo.mOutput, "UDP port"), 9998);
        EXPECT_EQ(SummaryValue(lInfo.mOutput, "complete super-frames"), 4);
    }
    // A link type without IPv4 is named.
    WritePcap("usb.pcap", 189, {});
    ProgramRun lUsb = RunProgram("mdiinfo", {"usb.pcap"});
    EXPECT_EQ(lUsb.miStatus, 1);
    EXPECT_NE(lUsb.mErrors.find("its link type (189) is none of"), std::string::npos) << lUsb.mErrors;
}

TEST_F(CaptureTest, ThePortWithTheMostDcpDatagramsIsChosen)
{
    // Port 7000: the first four units; 9998: all twelve; 5000: more
    // datagrams than either, but none of them DCP.
    std::vector<Datagram> lMixed;
    for (size_t i = 0; i < cDatagrams.size(); ++i) {
        if (i < 8) {
            lMixed.push_back({cDatagrams[i].muMicros, 7000, cDatagrams[i].mPayload});
        }
        lMixed.push_back(cDatagrams[i]);
        for (int j = 0; j < 3; ++j) {
            lMixed.push_back({cDatagrams[i].muMicros, 5000, Bytes(40, 'x')});
        }
    }
    WritePcap("mixed.pcap", 1, EthernetFrames(lMixed));

    ProgramRun lChosen = RunProgram("mdiinfo", {"mixed.pcap"});
    ASSERT_EQ(lChosen.miStatus, 0) << lChosen.mErrors;
    EXPECT_NE(lChosen.mOutput.find("UDP port 9998, the one with the most DCP datagrams (24)"), std::string::npos)
        << lChosen.mOutput;
    EXPECT_EQ(UnitRests(lChosen.mOutput), cUnits);

    ProgramRun lOther = RunProgram("mdiinfo", {"--port", "7000", "-j", "mixed.pcap"});
    ASSERT_EQ(lOther.miStatus, 0) << lOther.mErrors;
    EXPECT_NE(lOther.mOutput.find("\"units\":4,"), std::string::npos) << lOther.mOutput;
    EXPECT_NE(lOther.mOutput.find("\"capture\":{\"udp_port\":7000,\"cut\":0,\"ip_fragments\":0}"), std::string::npos)
        << lOther.mOutput;

    ProgramRun lJunk = RunProgram("mdiinfo", {"--port", "5000", "mixed.pcap"});
    EXPECT_EQ(lJunk.miStatus, 1);
    EXPECT_NE(lJunk.mErrors.find("'mixed.pcap' holds no MDI unit on UDP port 5000"), std::string::npos)
        << lJunk.mErrors;
    EXPECT_EQ(SummaryValue(lJunk.mOutput, "not DCP"), 72);

    ProgramRun lNotACapture = RunProgram("mdiinfo", {"--port", "7000", "gen.mdi"});
    EXPECT_EQ(lNotACapture.miStatus, 1);
    EXPECT_NE(lNotACapture.mErrors.find("--port applies to captures only"), std::string::npos) << lNotACapture.mErrors;
}

// A capture made with a small snap length (tcpdump -s 200) holds the
// datagrams' first bytes only: they choose the port all the same, and the
// output names them as cut instead of finding no DCP at all.
TEST_F(CaptureTest, DatagramsCutByTheSnapLengthAreNamed)
{
    struct Case {
        const char* name;
        size_t cutFrom; // datagrams from here on are cut
        int status;
        const char* reading;
        const char* reason;
        long long units;
    } cases[] = {
        {"every datagram cut", 0, 1,
         "Reading cut.pcap: UDP port 9998, the one with the most DCP datagrams (24, of them 24 cut short by the "
         "capture's snap length)\n",
         "mdiinfo: 'cut.pcap' holds no MDI unit on UDP port 9998: 24 of its datagrams there are cut short by the "
         "capture's snap length (capture them whole, for example with tcpdump -s 0)\n",
         0},
        {"the second half cut", 12, 0,
         "Reading cut.pcap: UDP port 9998, the one with the most DCP datagrams (24, of them 12 cut short by the "
         "capture's snap length)\n",
         nullptr, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Frame> lFrames = EthernetFrames(cDatagrams);
        for (size_t i = c.cutFrom; i < lFrames.size(); ++i) {
            lFrames[i].muCaptured = 200;
        }
        WritePcap("cut.pcap", 1, lFrames);
        ProgramRun lInfo = RunProgram("mdiinfo", {"cut.pcap"});
        EXPECT_EQ(lInfo.miStatus, c.status) << lInfo.mErrors;
        EXPECT_NE(lInfo.mOutput.find(c.reading), std::string::npos) << lInfo.mOutput;
        EXPECT_EQ(SummaryValue(lInfo.mOutput, "cut in the capture"), 24 - static_cast<long long>(c.cutFrom))
            << lInfo.mOutput;
        EXPECT_EQ(SummaryValue(lInfo.mOutput, "units"), c.units) << lInfo.mOutput;
        if (c.reason != nullptr) {
            EXPECT_NE(lInfo.mErrors.find(c.reason), std::string::npos) << lInfo.mErrors;
            ProgramRun lCopy = RunProgram("dcpcopy", {"cut.pcap", "copy.mdi"});
            EXPECT_EQ(lCopy.miStatus, 1);
            EXPECT_NE(lCopy.mErrors.find("24 of its datagrams there are cut short"), std::string::npos)
                << lCopy.mErrors;
            EXPECT_FALSE(cDir.Exists("copy.mdi"));
        }
    }
}

// What the network did is in the capture, and it is counted as the live
// stack counts it: repeats, reordering, a lost fragment, a datagram cut by
// the snap length, junk on the port, a piece of a fragmented IP packet.
TEST_F(CaptureTest, DamageInTheCaptureIsCountedAsOnTheNetwork)
{
    std::vector<Frame> lFrames = EthernetFrames(cDatagrams);
    std::vector<Frame> lDamaged;
    for (size_t i = 0; i < lFrames.size(); ++i) {
        const size_t liUnit = i / 2;
        if (i == 6) {
            continue; // unit 3 loses a fragment
        }
        if (liUnit == 5 && i % 2 == 0) {
            // Unit 6 comes before unit 5.
            lDamaged.push_back(lFrames[i + 2]);
            lDamaged.push_back(lFrames[i + 3]);
            lDamaged.push_back(lFrames[i]);
            lDamaged.push_back(lFrames[i + 1]);
        }
        if (liUnit == 5 || liUnit == 6) {
            continue;
        }
        lDamaged.push_back(lFrames[i]);
        if (i == 9) {
            lDamaged.push_back(lFrames[i]); // a fragment twice
        }
    }
    Frame lCut = lFrames[0];
    lCut.muCaptured = 100;
    lDamaged.push_back(lCut);
    lDamaged.push_back({0, Cat(kEthernet, IpPacket(9998, Bytes(30, 'j')))});
    Frame lPiece{0, Cat(kEthernet, IpPacket(9998, Bytes(30, 'k')))};
    lPiece.mBytes[14 + 6] = 0x20; // more fragments
    lDamaged.push_back(lPiece);
    WritePcap("damaged.pcap", 1, lDamaged);

    ProgramRun lInfo = RunProgram("mdiinfo", {"damaged.pcap"});
    ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
    std::vector<std::string> lExpected = cUnits;
    lExpected.erase(lExpected.begin() + 3);
    EXPECT_EQ(UnitRests(lInfo.mOutput), lExpected) << lInfo.mOutput;
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "given up"), 1);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "AF packets missed"), 1);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "duplicate fragments"), 1);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "late AF packets"), 0);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "not DCP"), 1);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "cut in the capture"), 1);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "IP fragments"), 1);
}

// The capture's clock times the units, as arrivals time a live feed: a
// paced copy is on the grid to the microsecond, and a lost unit shows.
TEST_F(CaptureTest, CaptureTimestampsTimeTheUnits)
{
    ProgramRun lPaced = RunProgram("mdiinfo", {"own.pcap"});
    ASSERT_EQ(lPaced.miStatus, 0) << lPaced.mErrors;
    EXPECT_NE(lPaced.mOutput.find("  timing from:           capture timestamps\n"
                                  "  mean period:           400.000 ms\n"
                                  "  deviation from grid:   p99 0.000 ms, max 0.000 ms\n"
                                  "  lost units:            0\n"),
              std::string::npos)
        << lPaced.mOutput;
    // A unit is timed by its last fragment, which comes 100 ms after its
    // first. (The offset of mdigen's tist items, which count from 2000,
    // follows the time.)
    EXPECT_NE(lPaced.mOutput.find("  t=0.000 offset="), std::string::npos);
    EXPECT_NE(lPaced.mOutput.find("  t=4.400 offset="), std::string::npos) << lPaced.mOutput;

    std::vector<Datagram> lLosing = cDatagrams;
    lLosing.erase(lLosing.begin() + 8, lLosing.begin() + 10); // unit 4
    WritePcap("losing.pcap", 1, EthernetFrames(lLosing));
    ProgramRun lInfo = RunProgram("mdiinfo", {"-j", "losing.pcap"});
    ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
    EXPECT_NE(lInfo.mOutput.find("\"timing\":\"capture\",\"mean_period_ms\":400.000,\"deviation_p99_ms\":0.000,"
                                 "\"deviation_max_ms\":0.000,\"lost_units\":1}"),
              std::string::npos)
        << lInfo.mOutput;
}

// A capture becomes a recording of all its units, which the player plays.
TEST_F(CaptureTest, ACaptureBecomesARecordingThePlayerPlays)
{
    ProgramRun lCopy = RunProgram("dcpcopy", {"own.pcap", "dcp.file.pft:played.mdi:0:0"});
    ASSERT_EQ(lCopy.miStatus, 0) << lCopy.mErrors;
    EXPECT_NE(lCopy.mOutput.find("dcpcopy: 12 units copied from own.pcap"), std::string::npos) << lCopy.mOutput;
    ProgramRun lInfo = RunProgram("mdiinfo", {"played.mdi"});
    EXPECT_EQ(UnitRests(lInfo.mOutput), cUnits);

    const int liPort = FreeUdpPort();
    PlayerProcess lWatch;
    ASSERT_TRUE(lWatch.Start(Program("mdiinfo"), {"-n", "3", "-t", "60", "dcp.udp.pft://127.0.0.1:" +
                                                                        std::to_string(liPort)}));
    ASSERT_TRUE(lWatch.WaitForOutput("Watching", kTimeoutMs));
    WritePlayerSettings("played.mdi", liPort);
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(Program("mdiplayer")));
    EXPECT_EQ(lWatch.Wait(kTimeoutMs), 0) << "three units of the recording reach a receiver";
    lPlayer.Send("q");
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output();

    // From a live feed 0 units is no limit too; one that sends nothing
    // makes no file.
    ProgramRun lLive = RunProgram("dcpcopy", {"-t", "1", "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort),
                                              "dcp.file.pft:live.mdi:0:0"});
    EXPECT_EQ(lLive.miStatus, 1);
    EXPECT_NE(lLive.mErrors.find("no unit arrived at dcp.udp.pft://127.0.0.1:" + std::to_string(liPort) + " in 1 s"),
              std::string::npos)
        << lLive.mErrors;
    EXPECT_FALSE(cDir.Exists("live.mdi"));
}

// A capture that tcpdump left cut short is read up to the cut.
TEST_F(CaptureTest, ACaptureCutShortIsReadUpToTheCut)
{
    const std::string lWhole = cDir.ReadFile("own.pcap");
    {
        std::FILE* lpFile = std::fopen("cut.pcap", "wb");
        ASSERT_NE(lpFile, nullptr);
        // Into the 23rd datagram: 11 whole units.
        size_t liKeep = 24;
        for (size_t i = 0; i < 22; ++i) {
            liKeep += 16 + CaptureFrame::FRAME_OVERHEAD + cDatagrams[i].mPayload.size();
        }
        liKeep += 16 + 100;
        std::fwrite(lWhole.data(), 1, liKeep, lpFile);
        std::fclose(lpFile);
    }
    ProgramRun lInfo = RunProgram("mdiinfo", {"-s", "cut.pcap"});
    ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "units"), 11);
    EXPECT_NE(lInfo.mErrors.find("mdiinfo: warning: 'cut.pcap' ends early ("), std::string::npos) << lInfo.mErrors;
}

// libpcap is loaded only when a capture is opened; where it cannot be, the
// open fails with a reason naming it, for reading and for writing alike. A
// process of its own (the death-test style that starts the test anew),
// since the library is loaded once per process.
TEST(CaptureLibraryTest, ALibraryThatCannotBeLoadedFailsTheOpenWithItsName)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CaptureFile::SetLibrary("libpcap-absent.so.0");
            CaptureFile lFile;
            std::string lRead;
            std::string lWrite;
            const bool lbRead = lFile.OpenRead(std::fopen("/dev/null", "rb"), &lRead);
            // Refused before anything is created.
            const bool lbWrite = lFile.OpenWrite("never-written.pcap", &lWrite);
            std::fprintf(stderr, "read: %s\nwrite: %s\n", lRead.c_str(), lWrite.c_str());
            std::exit(lbRead || lbWrite || std::fopen("never-written.pcap", "rb") != nullptr ? 1 : 0);
        },
        testing::ExitedWithCode(0),
        "read: packet captures need libpcap \\(libpcap-absent.so.0\\), which cannot be loaded: libpcap-absent.so.0: "
        "[^\n]+\nwrite: packet captures need libpcap \\(libpcap-absent.so.0\\), which cannot be loaded: ");
}

// A capture that holds DCP only in pieces the tools cannot take says what
// it holds instead, not merely that no datagram is DCP.
TEST(CaptureContentTest, WhatCannotBeTakenIsNamed)
{
    TempDir lDir;
    const Bytes lDcp = {'P', 'F', 1, 2, 3, 4, 5, 6};
    Frame lPiece{0, Cat(kEthernet, IpPacket(9998, lDcp))};
    lPiece.mBytes[14 + 6] = 0x20; // more fragments
    Frame lCut{0, Cat(kEthernet, IpPacket(9998, Bytes(600, 'A')))};
    lCut.muCaptured = CaptureFrame::FRAME_OVERHEAD + 1; // one byte of the payload: no telling what it is
    Frame lLying{0, Cat(kEthernet, IpPacket(9998, lDcp))};
    lLying.mBytes[14 + 2] = 0xFF; // IP total length 65535
    lLying.mBytes[14 + 3] = 0xFF;
    Frame lNotDcp{0, Cat(kEthernet, IpPacket(9998, Bytes(30, 'j')))};
    const struct {
        const char* mName;
        std::vector<Frame> mFrames;
        const char* mReason;
    } kCases[] = {
        {"fragments", {lPiece, lPiece}, "no UDP datagram that is DCP (AF or PF); it holds 2 IPv4 fragments"},
        {"cut", {lCut}, "(AF or PF); it holds 1 UDP datagram cut short before its payload\n"},
        {"both", {lPiece, lCut, lCut},
         "(AF or PF); it holds 1 IPv4 fragment (not put together again) and 2 UDP datagrams cut short"},
        {"neither", {lNotDcp}, "it holds no UDP datagram that is DCP (AF or PF)\n"},
        // An IP packet longer than its frame is no whole datagram.
        {"lying", {lLying, lNotDcp}, "holds no MDI unit on UDP port 9998: 1 of its datagrams there are cut short"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        WritePcap("c.pcap", 1, lCase.mFrames);
        ProgramRun lInfo = RunProgram("mdiinfo", {"c.pcap"});
        EXPECT_EQ(lInfo.miStatus, 1);
        EXPECT_NE(lInfo.mErrors.find(lCase.mReason), std::string::npos) << lInfo.mErrors;
    }
}
