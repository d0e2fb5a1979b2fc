// Sends MDI units through a sending DCP interface, a loopback fault proxy
// with a fixed seed and a receiving DCP interface, as a user would watch a
// feed over a bad network, and counts what the receiving stack made of it:
// units the network left recoverable (every fragment intact without FEC, at
// most E + 1 of them missing with FEC strength E) against units delivered,
// delivered twice, and delivered with other bytes than were sent.
//
//   bench_ReceiveFaultBench [--units N] [--paced] [--only NAME] [--verbose]
//
// Fast runs send a unit every 10 ms with no pause between fragments; paced
// runs send one every 400 ms with the 200 ms spread of the sending layer,
// as the player does. Goals: no recoverable unit lost, none twice, none
// corrupted; ERR_SYS.tra stays small.

#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/layers/PFTLayer.h"
#include "networking/interface/PacketFifo.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "support/FaultyWire.h"
#include "support/FreeUdpPort.h"
#include "support/LoopbackProxy.h"
#include "support/Recording.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using faulttest::Faults;
using faulttest::Junk;

namespace {

constexpr uint32_t kSupportedErrors = 1;
// The table; standard output carries the framework's console messages.
std::FILE* sOut = stdout;
// Units sent after the counted ones, so the receiver's windows move past
// the last counted unit.
constexpr uint32_t kTrailing = 8;

struct Scenario {
    std::string mName;
    Faults mFaults;
    bool mbFec;
};

struct Result {
    uint32_t miuUnits = 0;
    uint32_t miuRecoverable = 0;
    uint32_t miuDelivered = 0;
    uint32_t miuLostRecoverable = 0;
    uint32_t miuTwice = 0;
    uint32_t miuCorrupted = 0;
    long mlTraceBytes = 0;
};

// Stream sizes that make units of one, two and three fragments without FEC.
size_t StreamBytes(uint32_t aiuIndex)
{
    static const size_t kSizes[] = {900, 2200, 3600};
    return kSizes[aiuIndex % 3];
}

std::vector<uint8_t> Unit(uint32_t aiuIndex)
{
    return MakeMdiUnit(aiuIndex, uint8_t(aiuIndex % 3), {}, 1, StreamBytes(aiuIndex));
}

Result Run(const Scenario& aScenario, uint32_t aiuUnits, bool abPaced, bool abVerbose)
{
    Result lResult;
    char lszDir[] = "/tmp/dcpfaultbench.XXXXXX";
    if (mkdtemp(lszDir) == nullptr || chdir(lszDir) != 0) {
        std::perror("temporary directory");
        std::exit(1);
    }
    std::ofstream(std::string(lszDir) + "/settings.conf")
        << "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=" << kSupportedErrors << "\n";
    setenv("DRM_SETTINGS_FILE", (std::string(lszDir) + "/settings.conf").c_str(), 1);

    const int liPort = FreeUdpPort();
    DRMNetworkInterface lReceiver(0, DRMNetworkInterface::MIN_NETWORK_DELAY_MS);
    const std::string lAddress = "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort);
    if (lReceiver.Open(lAddress.c_str()) != SUCCESSFUL || lReceiver.EnableMDI() != SUCCESSFUL ||
        lReceiver.Start() == FAILED) {
        std::fprintf(stderr, "receiver on %s: status %d\n", lAddress.c_str(), int(lReceiver.GetStatus()));
        std::exit(1);
    }

    std::mutex lLock;
    std::map<uint32_t, uint32_t> lTimes;
    std::atomic<bool> lbStop{false};
    std::atomic<uint32_t> liuArrived{0};
    std::thread lConsumer([&] {
        while (!lbStop) {
            MDIUnit lUnit(0, 0, 0);
            if (lReceiver.ReceiveMDI(&lUnit) != SUCCESSFUL)
                continue;
            ++liuArrived;
            std::vector<uint8_t> lBytes(lUnit.View().Data(), lUnit.View().Data() + lUnit.GetSize());
            uint32_t liuDlfc = 0;
            if (lUnit.Parse() != SUCCESSFUL || lUnit.GetDLFC(&liuDlfc) != SUCCESSFUL) {
                std::lock_guard<std::mutex> lGuard(lLock);
                ++lResult.miuCorrupted;
                continue;
            }
            std::lock_guard<std::mutex> lGuard(lLock);
            if (liuDlfc >= aiuUnits + kTrailing || lBytes != Unit(liuDlfc)) {
                ++lResult.miuCorrupted;
                continue;
            }
            ++lTimes[liuDlfc];
        }
    });

    LoopbackProxy lProxy(aScenario.mFaults);
    lProxy.Start(liPort);
    DRMNetworkInterface lSender(1, 0);
    lSender.SetClock(abPaced ? MonotonicClock::Host() : MonotonicClock::Unpaced());
    const std::string lTo = "dcp.udp.pft://127.0.0.1:" + std::to_string(lProxy.InPort()) +
                            (aScenario.mbFec ? "?fec=1" : "");
    if (lSender.Open(lTo.c_str()) != SUCCESSFUL || lSender.EnableMDI() != SUCCESSFUL || lSender.Start() == FAILED) {
        std::fprintf(stderr, "sender on %s: status %d\n", lTo.c_str(), int(lSender.GetStatus()));
        std::exit(1);
    }

    const auto lStart = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < aiuUnits + kTrailing; ++i) {
        std::vector<uint8_t> lBytes = Unit(i);
        TAGPacket lPacket(uint32_t(lBytes.size()));
        static_cast<void>(lPacket.Append(uint32_t(lBytes.size()), lBytes.data()));
        lPacket.SetPayloadProtocol("DMDI");
        while (lSender.cSendFifo->IsFull())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        static_cast<void>(lSender.Send(&lPacket));
        std::this_thread::sleep_until(lStart + std::chrono::milliseconds((abPaced ? 400 : 10) * (i + 1)));
    }
    while (!lSender.cSendFifo->IsEmpty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(abPaced ? 600 : 200));
    lSender.Stop();
    lProxy.Stop();
    // Until nothing more has come for a while.
    for (uint32_t liuSeen = ~0u; liuSeen != liuArrived;) {
        liuSeen = liuArrived;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    lbStop = true;
    lConsumer.join();
    lReceiver.Stop();

    const faulttest::FaultyWire& lWire = lProxy.Wire();
    for (uint32_t i = 0; i < aiuUnits; ++i) {
        const uint16_t lwPseq = uint16_t(i);
        const uint32_t liuMissing = lWire.Missing(lwPseq);
        const bool lbRecoverable =
            !lWire.Damaged(lwPseq) && (aScenario.mbFec ? liuMissing <= kSupportedErrors + 1 : liuMissing == 0);
        auto lFound = lTimes.find(i);
        const uint32_t liuTimes = lFound == lTimes.end() ? 0 : lFound->second;
        ++lResult.miuUnits;
        lResult.miuRecoverable += lbRecoverable ? 1 : 0;
        lResult.miuDelivered += liuTimes > 0 ? 1 : 0;
        lResult.miuTwice += liuTimes > 1 ? 1 : 0;
        if (lbRecoverable && liuTimes == 0) {
            ++lResult.miuLostRecoverable;
            if (abVerbose)
                std::fprintf(sOut, "    lost unit %u (Pseq %u: %u of %u fragments missing)\n", i, lwPseq, liuMissing,
                            lWire.Fragments(lwPseq));
        }
    }
    struct stat lInfo {};
    lResult.mlTraceBytes = stat("ERR_SYS.tra", &lInfo) == 0 ? long(lInfo.st_size) : 0;
    std::error_code lError;
    (void)!chdir("/");
    std::filesystem::remove_all(lszDir, lError);
    return lResult;
}

std::vector<Scenario> Scenarios()
{
    std::vector<Scenario> lList;
    for (bool lbFec : {false, true}) {
        const std::string lSuffix = lbFec ? ", FEC" : "";
        auto lAdd = [&](const std::string& aName, Faults aFaults) {
            aFaults.seed = uint32_t(lList.size() + 1);
            lList.push_back({aName + lSuffix, aFaults, lbFec});
        };
        lAdd("clean", {});
        Faults lOne;
        lOne.lose = {40};
        lAdd("one fragment lost", lOne);
        Faults lDamage;
        lDamage.damage = {41};
        lAdd("one payload damaged", lDamage);
        Faults lLoss;
        lLoss.loss = 0.05;
        lAdd("5% lost", lLoss);
        Faults lTwice;
        lTwice.duplicate = 0.2;
        lAdd("20% twice", lTwice);
        Faults lReorder;
        lReorder.reorder = 3;
        lAdd("reordered within 3", lReorder);
        Faults lBoth;
        lBoth.duplicate = 0.2;
        lBoth.reorder = 3;
        lAdd("20% twice, reordered within 3", lBoth);
        Faults lBits;
        lBits.corrupt = 0.02;
        lAdd("2% with a flipped bit", lBits);
        for (Junk lKind : faulttest::AllJunk()) {
            Faults lJunk;
            lJunk.junk = lKind;
            lJunk.junkEvery = 1;
            lAdd(std::string("junk after each: ") + faulttest::JunkName(lKind), lJunk);
        }
    }
    return lList;
}

} // namespace

int main(int argc, char* argv[])
{
    uint32_t liuUnits = 150;
    bool lbPaced = false;
    bool lbVerbose = false;
    std::string lOnly;
    for (int i = 1; i < argc; ++i) {
        const std::string lArgument = argv[i];
        if (lArgument == "--units" && i + 1 < argc) {
            liuUnits = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (lArgument == "--paced") {
            lbPaced = true;
        } else if (lArgument == "--only" && i + 1 < argc) {
            lOnly = argv[++i];
        } else if (lArgument == "--verbose") {
            lbVerbose = true;
        } else {
            std::fprintf(stderr, "usage: %s [--units N] [--paced] [--only NAME] [--verbose]\n", argv[0]);
            return 2;
        }
    }
    // The framework's console messages would drown the table.
    std::fflush(stdout);
    const int liTable = dup(STDOUT_FILENO);
    const int liNull = open("/dev/null", O_WRONLY);
    dup2(liNull, STDOUT_FILENO);
    std::FILE* lpOut = fdopen(liTable, "w");
    sOut = lpOut;

    std::fprintf(lpOut, "%u units, %s, PftSupportedErrors %u\n", liuUnits, lbPaced ? "paced (400 ms)" : "fast (10 ms)",
                 kSupportedErrors);
    std::fprintf(lpOut, "%-40s %6s %6s %6s %9s %6s %6s %8s\n", "scenario", "units", "recov", "deliv", "lost-recov",
                 "twice", "corrupt", "trace");
    for (const Scenario& lScenario : Scenarios()) {
        if (!lOnly.empty() && lScenario.mName.find(lOnly) == std::string::npos)
            continue;
        Result lResult = Run(lScenario, liuUnits, lbPaced, lbVerbose);
        std::fprintf(lpOut, "%-40s %6u %6u %6u %9u %6u %6u %8ld\n", lScenario.mName.c_str(), lResult.miuUnits,
                     lResult.miuRecoverable, lResult.miuDelivered, lResult.miuLostRecoverable, lResult.miuTwice,
                     lResult.miuCorrupted, lResult.mlTraceBytes);
        std::fflush(lpOut);
    }
    return 0;
}
