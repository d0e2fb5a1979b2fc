#include "player/PlayerProgram.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "support/FreeUdpPort.h"
#include "support/PlayerProcess.h"
#include "support/LoopbackDatagrams.h"
#include "support/Recording.h"
#include "support/TempDir.h"
#include "support/UdpCounter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The player with several outputs, through the program: each destination
// gets every unit over its own stack, and one that stops answering stops
// only itself.
namespace {

using playertest::kPlayer;
using playertest::kSettingsName;
using playertest::kTimeoutMs;

void WriteSettings(const TempDir& aDir, const std::string& aAddress, int aiPort)
{
    std::ofstream(aDir.File(kSettingsName), std::ios::binary)
        << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=" << aAddress << "\nDrmOutputPort=" << aiPort << "\n";
}

// A socket on a loopback port that reads the PFT fragments one output
// sends, with their arrival times, and tells each packet's fields.
class FragmentReader {
public:
    struct Packet {
        uint32_t miuFragments = 0; // Fcount
        uint32_t miuSeen = 0;
        bool mbFec = false;
        uint8_t mRsk = 0;
        uint8_t mRsz = 0;
        double mdFirstMs = 0;
        double mdLastMs = 0;
        size_t miuLargest = 0;
    };

    int Port() const { return cSocket.Port(); }

    // Reads until nothing comes for 100 ms: once the sender has ended, what
    // it sent is in the socket already.
    std::map<uint16_t, Packet> Drain()
    {
        std::map<uint16_t, Packet> lPackets;
        std::vector<uint8_t> lBuffer;
        double ldNow = 0;
        while (cSocket.Receive(lBuffer, 100, &ldNow)) {
            const size_t liSize = lBuffer.size();
            if (liSize < 14 || lBuffer[0] != 'P' || lBuffer[1] != 'F') {
                continue;
            }
            const uint16_t lwPseq = static_cast<uint16_t>(lBuffer[2] << 8 | lBuffer[3]);
            Packet& lPacket = lPackets[lwPseq];
            lPacket.miuFragments = static_cast<uint32_t>(lBuffer[7] << 16 | lBuffer[8] << 8 | lBuffer[9]);
            lPacket.mbFec = (lBuffer[10] & 0x80) != 0;
            if (lPacket.mbFec) {
                lPacket.mRsk = lBuffer[12];
                lPacket.mRsz = lBuffer[13];
            }
            if (lPacket.miuSeen++ == 0) {
                lPacket.mdFirstMs = ldNow;
            }
            lPacket.mdLastMs = ldNow;
            lPacket.miuLargest = std::max(lPacket.miuLargest, static_cast<size_t>(liSize));
        }
        return lPackets;
    }

private:
    // The kernel's arrival times: the reading comes after the run.
    LoopbackDatagrams cSocket{true};
};

class PlayerOutputsTest : public ::testing::Test {
protected:
    TempDir cDir;
};

// Each output protects and spreads its packets as its options say: the
// settings output as ever (no FEC, fragments spread over 200 ms), the
// others with their own FEC strength, spread and largest datagram, as the
// wire shows them in real time. That the project's receivers get every
// unit through them is tested in-process (PlayerOutputsRunTest).
TEST_F(PlayerOutputsTest, EachOutputHasItsOwnFecAndSpread)
{
    const struct {
        const char* mOptions; // empty: the settings output
        bool mbFec;
        size_t miuLargest;
        double mdMinSpanMs; // first to last fragment of a packet, at least
    } kOutputs[] = {
        {"", false, 1472, 100},
        {"fec=3&spread=40&mtu=600", true, 600, 0},
        {"fec=2&spread=300&mtu=600", true, 600, 250},
    };
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(4, 0, 0, {}, 1, 3000)));
    const std::vector<std::string> lBase = {"--loops", "1", "-q"};
    FragmentReader lReaders[3];
    std::vector<std::string> lArguments = lBase;
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_GT(lReaders[i].Port(), 0);
        if (*kOutputs[i].mOptions == '\0') {
            WriteSettings(cDir, "127.0.0.1", lReaders[i].Port());
        } else {
            lArguments.push_back("--output");
            lArguments.push_back("dcp.udp.pft://127.0.0.1:" + std::to_string(lReaders[i].Port()) + "?" +
                                 kOutputs[i].mOptions);
        }
    }
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer, lArguments));
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output() << lPlayer.Errors();
    uint32_t liuFragments[3] = {};
    double ldLongestSpanMs[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(kOutputs[i].mOptions);
        const std::map<uint16_t, FragmentReader::Packet> lPackets = lReaders[i].Drain();
        EXPECT_EQ(lPackets.size(), 4u);
        for (const auto& [lwPseq, lPacket] : lPackets) {
            SCOPED_TRACE(lwPseq);
            EXPECT_EQ(lPacket.miuSeen, lPacket.miuFragments);
            EXPECT_GT(lPacket.miuFragments, 1u);
            EXPECT_EQ(lPacket.mbFec, kOutputs[i].mbFec);
            if (kOutputs[i].mbFec) {
                EXPECT_GT(lPacket.mRsk, 0);
            }
            EXPECT_LE(lPacket.miuLargest, kOutputs[i].miuLargest);
            EXPECT_GE(lPacket.mdLastMs - lPacket.mdFirstMs, kOutputs[i].mdMinSpanMs);
            liuFragments[i] = lPacket.miuFragments;
            ldLongestSpanMs[i] = std::max(ldLongestSpanMs[i], lPacket.mdLastMs - lPacket.mdFirstMs);
        }
    }
    // The stronger FEC sends more fragments for the same packet, and its
    // short spread keeps them close.
    EXPECT_GT(liuFragments[1], liuFragments[2]);
    EXPECT_LT(ldLongestSpanMs[1], ldLongestSpanMs[2]);
}

// A run ended by its limits waits for what its outputs still send: the
// last unit's fragments spread over the longest spread, and the units an
// interleaving output still holds, all reach the destination.
TEST_F(PlayerOutputsTest, ARunEndedByItsLimitsSendsItsLastUnitsWhole)
{
    const char* const kOptions[] = {"spread=400", "interleave=3", "interleave=2&spread=400"};
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(4, 0, 0, {}, 1, 3000)));
    FragmentReader lSettingsReader;
    FragmentReader lReaders[std::size(kOptions)];
    ASSERT_GT(lSettingsReader.Port(), 0);
    WriteSettings(cDir, "127.0.0.1", lSettingsReader.Port());
    std::vector<std::string> lArguments = {"--loops", "1", "-q"};
    for (size_t i = 0; i < std::size(kOptions); ++i) {
        ASSERT_GT(lReaders[i].Port(), 0);
        lArguments.push_back("--output");
        lArguments.push_back("dcp.udp.pft://127.0.0.1:" + std::to_string(lReaders[i].Port()) + "?" + kOptions[i]);
    }
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer, lArguments));
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output() << lPlayer.Errors();
    for (size_t i = 0; i < std::size(kOptions); ++i) {
        SCOPED_TRACE(kOptions[i]);
        const std::map<uint16_t, FragmentReader::Packet> lPackets = lReaders[i].Drain();
        EXPECT_EQ(lPackets.size(), 4u);
        for (const auto& [lwPseq, lPacket] : lPackets) {
            SCOPED_TRACE(lwPseq);
            EXPECT_EQ(lPacket.miuSeen, lPacket.miuFragments);
        }
    }
}

// A unit too large for one datagram cannot go out over dcp.udp: every such
// unit counts as a failed send of that output, never as nothing at all.
TEST_F(PlayerOutputsTest, UnitsTooLargeForAPlainDatagramAreFailedSends)
{
    ASSERT_TRUE(WriteRecording(cDir.File("rec.mdi"), MakeMdiUnits(3, 0, 0, {}, 1, 3000)));
    FragmentReader lSettingsReader;
    FragmentReader lPlainReader;
    ASSERT_GT(lSettingsReader.Port(), 0);
    ASSERT_GT(lPlainReader.Port(), 0);
    WriteSettings(cDir, "127.0.0.1", lSettingsReader.Port());
    PlayerProcess lPlayer;
    ASSERT_TRUE(lPlayer.Start(kPlayer, {"--loops", "1", "-q", "-j", "summary.json", "--output",
                                        "dcp.udp://127.0.0.1:" + std::to_string(lPlainReader.Port())}));
    EXPECT_EQ(lPlayer.Wait(kTimeoutMs), 0) << lPlayer.Output() << lPlayer.Errors();
    const nlohmann::json lJson = nlohmann::json::parse(cDir.ReadFile("summary.json"));
    ASSERT_EQ(lJson["outputs"].size(), 2u);
    EXPECT_EQ(lJson["outputs"][0]["units_sent"], 3) << lJson.dump();
    EXPECT_EQ(lJson["outputs"][0]["failed_sends"], 0) << lJson.dump();
    EXPECT_EQ(lJson["outputs"][1]["units_sent"], 0) << lJson.dump();
    EXPECT_EQ(lJson["outputs"][1]["failed_sends"], 3) << lJson.dump();
    EXPECT_TRUE(lPlainReader.Drain().empty());
}

} // namespace
