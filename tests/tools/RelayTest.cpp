/*
 * Sends a generated recording through two dcpcopy processes and checks with mdiinfo that each unit
 * arrives unchanged at the far end. RelayChain starts the processes from the receiving end
 * backwards, because UDP does not keep datagrams for a receiver that is not there yet. It reports
 * by text instead of test assertions, so it serves both the direct unicast test and the multicast
 * test, whose callback passes the text on as its report.
 */
#include "ToolTestHelpers.h"

#include "support/NetNamespace.h"
#include "support/PlayerProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tooltest;

namespace {

// dcpcopy sends a recording to a first address, a second dcpcopy relays
// that feed to aRelayDestination, and mdiinfo watches aWatched. Answers an
// empty text when every unit arrived unchanged, else what went wrong.
std::string RelayChain(const std::string& aRelayDestination, const std::string& aWatched)
{
    const unsigned kUnits = 9;
    if (RunProgram("mdigen", {"gen.mdi", "-n", std::to_string(kUnits), "--tist"}).miStatus != 0) {
        return "mdigen failed";
    }
    // Only the sender and the relay use this address; the watcher listens at aWatched, so what it
    // sees has come through the relay.
    const std::string lFirst = "dcp.udp.pft://127.0.0.1:" + std::to_string(FreeUdpPort());

    PlayerProcess lInfo;
    // The wait for "Watching" comes before the relay is started, so that no unit is sent to a port
    // nobody reads.
    if (!lInfo.Start(Program("mdiinfo"), {"-n", std::to_string(kUnits), "-t", "60", aWatched}) ||
        !lInfo.WaitForOutput("Watching", kTimeoutMs)) {
        return "mdiinfo did not start: " + lInfo.Errors();
    }
    PlayerProcess lRelay;
    if (!lRelay.Start(Program("dcpcopy"), {"-n", std::to_string(kUnits), lFirst, aRelayDestination}) ||
        !lRelay.WaitForOutput("Copying", kTimeoutMs)) {
        return "the relay did not start: " + lRelay.Errors();
    }
    ProgramRun lSend = RunProgram("dcpcopy", {"gen.mdi", lFirst});
    if (lSend.miStatus != 0) {
        return "sending failed: " + lSend.mErrors;
    }
    // The relay ends by itself after kUnits units. A unit lost on the first hop leaves its count
    // short, and the wait does not end with status 0.
    if (lRelay.Wait(kTimeoutMs) != 0) {
        return "the relay failed: " + lRelay.Output() + lRelay.Errors();
    }
    if (lInfo.Wait(kTimeoutMs) != 0) {
        return "mdiinfo did not see every unit: " + lInfo.Output() + lInfo.Errors();
    }
    // The reference is mdiinfo's own view of the file, so both sides have the same text form and
    // can be compared as strings.
    std::vector<UnitLine> lSent = UnitLines(RunProgram("mdiinfo", {"gen.mdi"}).mOutput);
    std::vector<UnitLine> lSeen = UnitLines(lInfo.Output());
    // Both sizes are checked first because the loop indexes both vectors up to kUnits.
    if (lSent.size() != kUnits || lSeen.size() != kUnits) {
        return "unit lines: " + std::to_string(lSent.size()) + " sent, " + std::to_string(lSeen.size()) + " seen";
    }
    for (unsigned i = 0; i < kUnits; ++i) {
        // The dlfc is compared too: a relay passes the numbers on and does not count afresh.
        if (lSeen[i].muDlfc != lSent[i].muDlfc || lSeen[i].mRest != lSent[i].mRest) {
            return "unit " + std::to_string(i) + " differs: " + lSeen[i].mRest + " / " + lSent[i].mRest;
        }
    }
    if (SummaryValue(lInfo.Output(), "lost units") != 0) {
        return "units lost: " + lInfo.Output();
    }
    return "";
}

} // namespace

TEST(RelayTest, RelaysALiveFeedToAnotherDestination)
{
    struct Case {
        const char* name;
        const char* options;
    };
    // The options go to the relay's destination alone; the watcher gets the bare address, so it
    // must read each form without being told.
    for (const Case& lCase : {Case{"plain", ""}, Case{"re-encoded with FEC", "?fec=1"}, Case{"without CRC", "?crc=0"}}) {
        TempDir lDir;
        const std::string lSecond = "dcp.udp.pft://127.0.0.1:" + std::to_string(FreeUdpPort());
        EXPECT_EQ(RelayChain(lSecond + lCase.options, lSecond), "") << lCase.name;
    }
}

// A multicast group, inside a network namespace of the test's own whose
// loopback interface carries the group: nothing leaves the namespace.
TEST(RelayTest, RelaysToAMulticastGroup)
{
    TempDir lDir;
    NetNamespaceOptions lOptions;
    // mdiinfo joins the group on the interface of the first address that is
    // not 127.0.0.1.
    lOptions.mExtraAddresses = {"10.77.0.1"};
    NetNamespaceResult lResult = RunInNetNamespace(lOptions, [](std::string& alReport) {
        // The group needs both steps: multicast enabled on the loopback interface and a route that
        // sends the group range there.
        if (std::system("ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo") != 0) {
            alReport = "cannot route multicast over loopback";
            return 2;
        }
        const std::string lGroup = "dcp.udp.pft://239.7.7.7:" + std::to_string(FreeUdpPort());
        alReport = RelayChain(lGroup, lGroup);
        // 0 means the chain succeeded, 1 that it failed and 2 above that the setup did; the report
        // holds the reason.
        return alReport.empty() ? 0 : 1;
    });
    // The skip is tested before the exit code, which says nothing about the relay if the namespace
    // was not available.
    if (lResult.mSkipped) {
        GTEST_SKIP() << lResult.mSkipReason;
    }
    EXPECT_EQ(lResult.miExitCode, 0) << lResult.mReport << lResult.mStderr;
}
