#include "ToolTestHelpers.h"

#include "support/PlayerProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

using namespace tooltest;

namespace {

// Forwards datagrams from one loopback port to another and drops a fixed
// number of the PFT fragments of every AF packet, spread over the packet.
class DroppingRelay {
public:
    // The port is left at zero, so the system picks a free one, and getsockname writes it back
    // into lAddress. If either call fails, InPort stays 0. The socket is bound from here on, so
    // datagrams that come before Start wait in its queue.
    explicit DroppingRelay(unsigned auDropsPerPacket) : cuDrops(auDropsPerPacket)
    {
        cIn = socket(AF_INET, SOCK_DGRAM, 0);
        cOut = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t liLength = sizeof lAddress;
        if (bind(cIn, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0 &&
            getsockname(cIn, reinterpret_cast<sockaddr*>(&lAddress), &liLength) == 0) {
            ciInPort = ntohs(lAddress.sin_port);
        }
    }
    // The thread uses both sockets, so it is joined before they are closed.
    ~DroppingRelay()
    {
        Stop();
        close(cIn);
        close(cOut);
    }

    int InPort() const { return ciInPort; }

    void Start(int aiOutPort)
    {
        cThread = std::thread([this, aiOutPort] { Forward(aiOutPort); });
    }
    // May be called again, as the destructor does after the test: a joined thread is no longer
    // joinable. cbStop is not reset, so a stopped relay cannot be started again.
    void Stop()
    {
        cbStop = true;
        if (cThread.joinable()) {
            cThread.join();
        }
    }
    // Fragments dropped per Pseq, and the fragment count of each.
    std::map<unsigned, unsigned> Dropped() const { return cDropped; }
    std::map<unsigned, unsigned> Fcount() const { return cFcount; }

private:
    void Forward(int aiOutPort)
    {
        sockaddr_in lTo{};
        lTo.sin_family = AF_INET;
        lTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        lTo.sin_port = htons(static_cast<uint16_t>(aiOutPort));
        uint8_t lcBuffer[2048];
        while (!cbStop) {
            pollfd lPoll{cIn, POLLIN, 0};
            // The 50 ms limit lets the loop look at cbStop even when nothing arrives; without it
            // Stop could wait forever in join.
            if (poll(&lPoll, 1, 50) <= 0) {
                continue;
            }
            ssize_t liLength = recv(cIn, lcBuffer, sizeof lcBuffer, 0);
            // 14 bytes is the shortest PFT header. Anything else, a failed recv included, is
            // neither forwarded nor counted.
            if (liLength < 14 || lcBuffer[0] != 'P' || lcBuffer[1] != 'F') {
                continue;
            }
            // The fields are big-endian: two bytes of Pseq, then three each of Findex and Fcount.
            unsigned luPseq = (lcBuffer[2] << 8) | lcBuffer[3];
            unsigned luFindex = (lcBuffer[4] << 16) | (lcBuffer[5] << 8) | lcBuffer[6];
            unsigned luFcount = (lcBuffer[7] << 16) | (lcBuffer[8] << 8) | lcBuffer[9];
            cFcount[luPseq] = luFcount;
            // Spread over the packet, starting anywhere.
            std::set<unsigned> lDrop;
            for (unsigned j = 0; j < cuDrops && j < luFcount; ++j) {
                // The set depends only on Pseq and Fcount, so each fragment of a packet finds the
                // same one. With Pseq 4, 9 fragments and 3 drops it is 5, 8 and (5 + 6) % 9 = 2.
                // An Fcount of 0 never gets here, so nothing is divided by zero.
                lDrop.insert((luPseq + 1 + j * luFcount / cuDrops) % luFcount);
            }
            if (lDrop.count(luFindex) != 0) {
                ++cDropped[luPseq];
                continue;
            }
            sendto(cOut, lcBuffer, static_cast<size_t>(liLength), 0, reinterpret_cast<sockaddr*>(&lTo), sizeof lTo);
        }
    }

    unsigned cuDrops;
    int cIn = -1;
    int cOut = -1;
    int ciInPort = 0;
    std::atomic<bool> cbStop{false};
    std::thread cThread;
    // Written by the relay's thread alone; read these only after Stop has joined it.
    std::map<unsigned, unsigned> cDropped;
    std::map<unsigned, unsigned> cFcount;
};

} // namespace

// dcpcopy sends a recording with FEC through the relay to mdiinfo; the
// Reed-Solomon parity restores up to PftSupportedErrors + 1 lost fragments
// of every packet. One more is beyond it, which shows the drops are real.
// Two units more than mdiinfo counts are sent, as a margin.
TEST(FecRelayTest, FecOutputSurvivesDroppedDatagrams)
{
    struct Case {
        unsigned supportedErrors;
        unsigned drops;
        bool complete;
    };
    const std::vector<Case> lCases = {{1, 2, true}, {3, 4, true}, {1, 3, false}};
    const unsigned kUnits = 10;
    const unsigned kSent = kUnits + 2;
    for (const Case& lCase : lCases) {
        SCOPED_TRACE("PftSupportedErrors " + std::to_string(lCase.supportedErrors) + ", " +
                     std::to_string(lCase.drops) + " fragments dropped per packet");
        TempDir lDir;
        FecStrength lStrength(lCase.supportedErrors);
        ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", std::to_string(kSent)}).miStatus, 0);

        const int liInfoPort = FreeUdpPort();
        PlayerProcess lInfo;
        ASSERT_TRUE(lInfo.Start(Program("mdiinfo"), {"-n", std::to_string(kUnits), "-t", "60",
                                                     "dcp.udp.pft://127.0.0.1:" + std::to_string(liInfoPort)}));
        ASSERT_TRUE(lInfo.WaitForOutput("Watching", kTimeoutMs)) << lInfo.Errors();
        DroppingRelay lRelay(lCase.drops);
        lRelay.Start(liInfoPort);

        ProgramRun lCopy = RunProgram(
            "dcpcopy", {"gen.mdi", "dcp.udp.pft://127.0.0.1:" + std::to_string(lRelay.InPort()) + "?fec=1"});
        ASSERT_EQ(lCopy.miStatus, 0) << lCopy.mErrors;
        if (!lCase.complete) {
            // Not every unit can arrive: give the rest a moment, then stop.
            lInfo.WaitForOutput("\n", 1500, lInfo.Output().size() + 1);
            lInfo.Signal(SIGINT);
        }
        int liInfoStatus = lInfo.Wait(lCase.complete ? kTimeoutMs : 2000);
        lRelay.Stop();
        // A watch that saw no unit at all is a failure of its own.
        const int liExpected = lCase.complete || SummaryValue(lInfo.Output(), "units") > 0 ? 0 : 1;
        ASSERT_EQ(liInfoStatus, liExpected) << lInfo.Output() << lInfo.Errors();

        // Every packet went through the relay with exactly that many losses.
        std::map<unsigned, unsigned> lDropped = lRelay.Dropped();
        ASSERT_EQ(lDropped.size(), kSent);
        for (const auto& [luPseq, luCount] : lDropped) {
            EXPECT_EQ(luCount, lCase.drops) << "Pseq " << luPseq;
            EXPECT_GT(lRelay.Fcount()[luPseq], lCase.drops) << "Pseq " << luPseq;
        }
        const std::string& lOutput = lInfo.Output();
        if (lCase.complete) {
            std::vector<UnitLine> lLines = UnitLines(lOutput);
            ASSERT_EQ(lLines.size(), kUnits) << lOutput;
            for (unsigned i = 0; i < kUnits; ++i) {
                EXPECT_EQ(lLines[i].muDlfc, i);
            }
            EXPECT_EQ(SummaryValue(lOutput, "lost units"), 0) << lOutput;
            EXPECT_EQ(SummaryValue(lOutput, "dropped as malformed"), 0) << lOutput;
        } else {
            EXPECT_LT(SummaryValue(lOutput, "units"), kUnits) << lOutput;
        }
    }
}
