#include "ToolTestHelpers.h"

#include "support/LoopbackDatagrams.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace tooltest;

// dcpcopy's destination options, seen on the wire: each fragment as it
// arrived on a loopback socket.
namespace {

struct Fragment {
    uint16_t mwPseq = 0;
    uint32_t miuFindex = 0;
    uint32_t miuFcount = 0;
    bool mbFec = false;
    uint8_t mcRSk = 0;
    size_t miuSize = 0;
    double mdMs = 0; // kernel arrival time
};

class WireReader {
public:
    int Port() const { return cSocket.Port(); }

    std::vector<Fragment> Drain()
    {
        std::vector<Fragment> lFragments;
        std::vector<uint8_t> lBuffer;
        double ldArrivalMs = 0;
        while (cSocket.Receive(lBuffer, 500, &ldArrivalMs)) {
            const size_t liSize = lBuffer.size();
            Fragment lFragment;
            lFragment.mdMs = ldArrivalMs;
            if (liSize < 14 || lBuffer[0] != 'P' || lBuffer[1] != 'F') {
                continue;
            }
            lFragment.mwPseq = uint16_t(lBuffer[2] << 8 | lBuffer[3]);
            lFragment.miuFindex = uint32_t(lBuffer[4] << 16 | lBuffer[5] << 8 | lBuffer[6]);
            lFragment.miuFcount = uint32_t(lBuffer[7] << 16 | lBuffer[8] << 8 | lBuffer[9]);
            lFragment.mbFec = (lBuffer[10] & 0x80) != 0;
            lFragment.mcRSk = lFragment.mbFec ? lBuffer[12] : 0;
            lFragment.miuSize = size_t(liSize);
            lFragments.push_back(lFragment);
        }
        return lFragments;
    }

private:
    // Room for a whole copy: it is read only once dcpcopy has ended.
    LoopbackDatagrams cSocket{true, 4 << 20};
};

} // namespace

// Each option does to the wire what it says: FEC and its strength, the
// largest datagram, the spread of one packet's fragments (at least the
// pauses between them; a short spread keeps them close), and interleaving
// (fragments of successive packets mixed, every packet still complete,
// the last ones too, when the copy ends).
TEST(CopyOptionsTest, DestinationOptionsShowOnTheWire)
{
    TempDir lDir;
    constexpr size_t kUnits = 5;
    ASSERT_TRUE(WriteRecording(lDir.File("rec.mdi"), MakeMdiUnits(kUnits, 0, 0, {}, 1, 3000)));
    const struct {
        const char* mpszOptions;
        bool mbFec;
        size_t miuLargest;
        uint32_t miuSpreadMs; // the pauses: (Fcount - 1) * (spread / Fcount) at least
        bool mbInterleaved;
        double mdMaxSpanMs; // 0: no upper bound looked at
    } kCases[] = {
        {"", false, 1472, 200, false, 0},
        {"fec=2&mtu=600", true, 600, 200, false, 0},
        {"fec=6&mtu=600&spread=20", true, 600, 20, false, 150},
        {"spread=300&mtu=700", false, 700, 300, false, 0},
        {"interleave=3&spread=30", false, 1472, 0, true, 0},
        {"fec=3&interleave=2&mtu=800", true, 800, 0, true, 0},
    };
    std::map<std::string, uint32_t> lFragmentsPerPacket;
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mpszOptions);
        WireReader lReader;
        ASSERT_GT(lReader.Port(), 0);
        std::string lDestination = "dcp.udp.pft://127.0.0.1:" + std::to_string(lReader.Port());
        if (*lCase.mpszOptions != '\0') {
            lDestination += std::string("?") + lCase.mpszOptions;
        }
        const ProgramRun lCopy = RunProgram("dcpcopy", {"-q", lDir.File("rec.mdi"), lDestination});
        ASSERT_EQ(lCopy.miStatus, 0) << lCopy.mOutput << lCopy.mErrors;
        const std::vector<Fragment> lWire = lReader.Drain();

        // Every fragment of every packet, once.
        std::map<uint16_t, std::set<uint32_t>> lSeen;
        std::map<uint16_t, std::pair<double, double>> lSpan;
        bool lbMixed = false;
        uint16_t lwHighest = 0;
        for (const Fragment& lFragment : lWire) {
            EXPECT_EQ(lFragment.mbFec, lCase.mbFec);
            if (lCase.mbFec) {
                EXPECT_GT(lFragment.mcRSk, 0);
            }
            EXPECT_LE(lFragment.miuSize, lCase.miuLargest);
            EXPECT_TRUE(lSeen[lFragment.mwPseq].insert(lFragment.miuFindex).second);
            auto [lIt, lbNew] = lSpan.try_emplace(lFragment.mwPseq, lFragment.mdMs, lFragment.mdMs);
            lIt->second.second = lFragment.mdMs;
            // A fragment of an earlier packet after one of a later packet.
            if (lFragment.mwPseq < lwHighest) {
                lbMixed = true;
            }
            lwHighest = std::max(lwHighest, lFragment.mwPseq);
            lFragmentsPerPacket[lCase.mpszOptions] = lFragment.miuFcount;
        }
        ASSERT_EQ(lSeen.size(), kUnits);
        for (const Fragment& lFragment : lWire) {
            EXPECT_EQ(lSeen[lFragment.mwPseq].size(), lFragment.miuFcount) << "packet " << lFragment.mwPseq;
        }
        EXPECT_EQ(lbMixed, lCase.mbInterleaved);
        if (!lCase.mbInterleaved) {
            const uint32_t liuCount = lFragmentsPerPacket[lCase.mpszOptions];
            ASSERT_GT(liuCount, 1u);
            const double ldLeast = double((liuCount - 1) * (lCase.miuSpreadMs / liuCount));
            for (const auto& [lwPseq, lTimes] : lSpan) {
                SCOPED_TRACE("packet " + std::to_string(lwPseq));
                EXPECT_GE(lTimes.second - lTimes.first, ldLeast - 0.05);
                if (lCase.mdMaxSpanMs > 0) {
                    EXPECT_LT(lTimes.second - lTimes.first, lCase.mdMaxSpanMs);
                }
            }
        }
    }
    // The stronger code sends more fragments for the same packet.
    EXPECT_GT(lFragmentsPerPacket["fec=6&mtu=600&spread=20"], lFragmentsPerPacket["fec=2&mtu=600"]);
}

// mdiinfo tells a feed with FEC, and the RSk and RSz its fragments carry,
// from one without; a capture of the copy is read as the feed would be.
TEST(CopyOptionsTest, MdiinfoShowsTheFeedsFec)
{
    TempDir lDir;
    ASSERT_TRUE(WriteRecording(lDir.File("rec.mdi"), MakeMdiUnits(4, 0, 0, {}, 1, 3000)));
    const struct {
        const char* mpszOptions;
        const char* mpszLine; // the summary line's value, up to its end
        bool mbFec;
    } kCases[] = {
        {"", "none\n", false},
        // 3000-byte units: 15 rows of 207 bytes, RSk = ceil(L / 15), RSz
        // the zeros of the last row.
        {"?fec=4&interleave=2", "RSk ", true},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mpszOptions);
        const std::string lCapture = std::string("dcp.pcap.pft:feed.pcap:127.0.0.1:9998") + lCase.mpszOptions;
        ProgramRun lCopy = RunProgram("dcpcopy", {"-q", "--force", "--pace", lDir.File("rec.mdi"), lCapture});
        ASSERT_EQ(lCopy.miStatus, 0) << lCopy.mErrors;
        ProgramRun lInfo = RunProgram("mdiinfo", {"feed.pcap"});
        ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
        EXPECT_EQ(SummaryValue(lInfo.mOutput, "units"), 4) << lInfo.mOutput;
        EXPECT_NE(lInfo.mOutput.find(std::string("  PFT FEC:               ") + lCase.mpszLine), std::string::npos)
            << lInfo.mOutput;
        ProgramRun lJson = RunProgram("mdiinfo", {"feed.pcap", "-j"});
        ASSERT_EQ(lJson.miStatus, 0) << lJson.mErrors;
        EXPECT_NE(lJson.mOutput.find(std::string("\"fec\":") + (lCase.mbFec ? "true" : "false")), std::string::npos)
            << lJson.mOutput;
    }
}

// A destination option out of range is refused before anything is sent or
// written, with the option and its range named, as the player's --output
// refuses it.
TEST(CopyOptionsTest, AnOptionOutOfRangeIsRefusedWithItsRange)
{
    TempDir lDir;
    ASSERT_TRUE(WriteRecording(lDir.File("rec.mdi"), MakeMdiUnits(2)));
    const struct {
        const char* mpszDestination;
        const char* mpszWhy;
    } kCases[] = {
        {"dcp.udp.pft://127.0.0.1:9?fec=3&interleave=9",
         "'interleave=9': the interleaving depth is 1 to 8 packets (1: none)"},
        {"dcp.udp.pft://127.0.0.1:9?spread=500", "'spread=500': the spread is 0 to 400 ms"},
        {"dcp.udp://127.0.0.1:9?mtu=100", "'mtu=100': the largest datagram is 576 to 1472 bytes"},
        {"dcp.pcap.pft:out.pcap:127.0.0.1:9998?interleave=0",
         "'interleave=0': the interleaving depth is 1 to 8 packets (1: none)"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mpszDestination);
        const ProgramRun lCopy = RunProgram("dcpcopy", {"-q", lDir.File("rec.mdi"), lCase.mpszDestination});
        EXPECT_EQ(lCopy.miStatus, 1);
        EXPECT_NE(lCopy.mErrors.find(std::string("dcpcopy: '") + lCase.mpszDestination + "': " + lCase.mpszWhy),
                  std::string::npos)
            << lCopy.mErrors;
        EXPECT_EQ(lCopy.mOutput.find("units copied"), std::string::npos) << lCopy.mOutput;
    }
    EXPECT_FALSE(lDir.Exists("out.pcap"));
}
