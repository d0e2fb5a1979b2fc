// A paced valid stream (one MDI unit every 400 ms, fragments spread over
// 200 ms as the player sends them) and a flood of junk datagrams of one
// kind at the same receiving port on 127.0.0.1, for a while. The receiver,
// a receiving DCP interface in a process of its own, counts the units it
// delivers; the table gives them against the units sent during the flood,
// the receiver's CPU time and the size of its ERR_SYS.tra.
//
//   bench_ReceiveFloodBench [--seconds S] [--rate N] [--kinds a,b,...] [--fec]
//                           [--stream-bytes N] [--flood-first]
//
// Kinds: none not-dcp random short-pft bad-hcrc huge-fcount unknown-pseq
// forged-fragment (default: all). With --flood-first the flood is on a
// second before the stream's first unit, so the receiver meets the stream
// under attack, before it knows the stream's position. Defaults: 20 s, 100000 datagrams/s, 2200 stream bytes
// (two fragments per unit). Goals: every valid unit delivered, ERR_SYS.tra
// under 1 MB, the trace's share of the receiver's CPU under 5% of a core.
//
// With --flood-first, forged fragments and unknown Pseqs cost the stream
// its first unit (17 of 18, twice each, 8 s runs alternating) until single
// fragments pushed out of the reassembler's table were kept aside for their
// next fragment to find; since then 18 of 18, at about the same CPU (8-15%
// of a core before, 9-17% after, the machine's load moving it most).

#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/interface/PacketFifo.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "support/FaultyWire.h"
#include "support/FreeUdpPort.h"
#include "support/Recording.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using faulttest::Junk;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    double mdSeconds = 20;
    uint32_t miuRate = 100000;
    bool mbFec = false;
    size_t miStreamBytes = 2200;
    bool mbFloodFirst = false;
    std::vector<Junk> mKinds;
};

// What the receiving process reports.
struct Report {
    // These counters travel to the parent as plain text, so Receive's output and RunOne's input
    // must name the fields in the same order. A new field has to go into both at the same place.
    ReceiveCounters mCounters;
    uint64_t miuKernelDrops = 0;
    uint32_t miuDistinct = 0;
    // Counts repeated deliveries, not units: a unit that arrives three times adds 2.
    uint32_t miuTwice = 0;
    uint32_t miuFirst = 0;
    uint32_t miuLast = 0;
    double mdCpuMs = 0;
    double mdWallMs = 0;
    long mlTraceBytes = 0;
};

// Datagrams the kernel dropped for a full receive buffer at a UDP port of
// 127.0.0.1, from /proc/net/udp.
uint64_t KernelDrops(int aiPort)
{
    std::ifstream lIn("/proc/net/udp");
    std::string lLine;
    char lszLocal[32];
    std::snprintf(lszLocal, sizeof lszLocal, "0100007F:%04X", aiPort);
    while (std::getline(lIn, lLine)) {
        if (lLine.find(lszLocal) == std::string::npos)
            continue;
        std::istringstream lFields(lLine);
        std::string lField;
        std::vector<std::string> lAll;
        while (lFields >> lField)
            lAll.push_back(lField);
        // The drop counter is the last column of the line. A port without a socket has no line and
        // gives 0, so callers must ask while the receiver still holds its socket.
        if (!lAll.empty())
            return std::strtoull(lAll.back().c_str(), nullptr, 10);
    }
    return 0;
}

// Adds user and system time, so kernel work done for the process counts as well. One second plus
// 500000 microseconds gives 1500 ms.
double CpuMs(const rusage& aUsage)
{
    return double(aUsage.ru_utime.tv_sec + aUsage.ru_stime.tv_sec) * 1000.0 +
           double(aUsage.ru_utime.tv_usec + aUsage.ru_stime.tv_usec) / 1000.0;
}

// The receiving process: delivers units until the parent writes to aiStop.
[[noreturn]] void Receive(int aiPort, int aiReady, int aiStop, const std::string& aDirectory)
{
    // ERR_SYS.tra is later looked up by its bare name, so the child has to work in the run's
    // directory. Failures leave through _exit, which skips the exit handlers and stream buffers
    // inherited from the parent.
    if (chdir(aDirectory.c_str()) != 0)
        _exit(3);
    const int liNull = open("/dev/null", O_WRONLY);
    dup2(liNull, STDOUT_FILENO);
    const auto lStart = Clock::now();
    rusage lBefore {};
    // Taken before the interface is made, so its setup counts towards the CPU time; the wall clock
    // starts at the same point to keep the two comparable.
    getrusage(RUSAGE_SELF, &lBefore);

    DRMNetworkInterface lReceiver(0, DRMNetworkInterface::MIN_NETWORK_DELAY_MS);
    const std::string lAddress = "dcp.udp.pft://127.0.0.1:" + std::to_string(aiPort);
    if (lReceiver.Open(lAddress.c_str()) != SUCCESSFUL || lReceiver.EnableMDI() != SUCCESSFUL ||
        lReceiver.Start() == FAILED)
        _exit(4);
    (void)!write(aiReady, "R", 1);

    // Holds each delivered index once; it finds repeats and is sent to the parent at the end.
    std::set<uint32_t> lSeen;
    Report lReport;
    bool lbFirst = true;
    for (;;) {
        pollfd lPoll{aiStop, POLLIN, 0};
        // A timeout of 0 makes this a mere check for the stop byte. Any waiting happens in
        // ReceiveMDI, so the stop takes effect when that call returns.
        if (poll(&lPoll, 1, 0) > 0)
            break;
        MDIUnit lUnit(0, 0, 0);
        if (lReceiver.ReceiveMDI(&lUnit) != SUCCESSFUL)
            continue;
        uint32_t liuDlfc = 0;
        // A unit that can't be parsed is not reported on its own; the parent sees its index
        // missing and counts it as not delivered.
        if (lUnit.Parse() != SUCCESSFUL || lUnit.GetDLFC(&liuDlfc) != SUCCESSFUL)
            continue;
        if (!lSeen.insert(liuDlfc).second)
            ++lReport.miuTwice;
        if (lbFirst)
            lReport.miuFirst = liuDlfc;
        lbFirst = false;
        lReport.miuLast = liuDlfc;
    }
    // Must come before Stop: once the socket is closed its line is gone from /proc/net/udp and the
    // answer would be 0.
    lReport.miuKernelDrops = KernelDrops(aiPort);
    lReceiver.Stop();
    lReport.mCounters = lReceiver.GetReceiveCounters();
    rusage lAfter {};
    // RUSAGE_SELF covers all threads of the process, so work the receiver does on threads of its
    // own is included.
    getrusage(RUSAGE_SELF, &lAfter);
    lReport.miuDistinct = uint32_t(lSeen.size());
    lReport.mdCpuMs = CpuMs(lAfter) - CpuMs(lBefore);
    lReport.mdWallMs = std::chrono::duration<double, std::milli>(Clock::now() - lStart).count();
    struct stat lInfo {};
    lReport.mlTraceBytes = stat("ERR_SYS.tra", &lInfo) == 0 ? long(lInfo.st_size) : 0;
    // The units themselves, so the parent can tell which were lost.
    std::ostringstream lText;
    const ReceiveCounters& lC = lReport.mCounters;
    // Sixteen fields in fixed order, then the indexes without a count; the parent reads indexes
    // until the text ends.
    lText << lReport.miuDistinct << ' ' << lReport.miuTwice << ' ' << lReport.mdCpuMs << ' ' << lReport.mdWallMs
          << ' ' << lReport.mlTraceBytes << ' ' << lReport.miuKernelDrops << ' ' << lC.miuNotDcp << ' '
          << lC.miuBadHeaderCrc << ' ' << lC.miuBadHeader << ' ' << lC.miuDuplicates << ' ' << lC.miuFecFailed << ' '
          << lC.miuGivenUp << ' ' << lC.miuBadAfCrc << ' ' << lC.miuBadAf << ' ' << lC.miuAfLate << ' '
          << lC.miuAfMissing;
    for (uint32_t liuDlfc : lSeen)
        lText << ' ' << liuDlfc;
    lText << '\n';
    const std::string lOut = lText.str();
    (void)!write(aiReady, lOut.data(), lOut.size());
    // Ends the child here, so it never returns into the parent's code that it got a copy of
    // through fork.
    _exit(0);
}

// Sends junk at the given rate until told to stop, in batches every 1 ms.
void Flood(int aiPort, Junk aKind, uint32_t aiuRate, const std::atomic<bool>& abStop, uint64_t* apiuSent)
{
    // The fixed seed gives the same junk in every run of a kind, which keeps runs comparable.
    std::mt19937 lRandom(12345);
    // The datagrams are made in advance and reused in turn, so making them doesn't slow the flood
    // down.
    std::vector<faulttest::Bytes> lPool;
    for (int i = 0; i < 4096; ++i)
        lPool.push_back(faulttest::MakeJunk(aKind, lRandom));
    const int liSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in lTo{};
    lTo.sin_family = AF_INET;
    lTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lTo.sin_port = htons(uint16_t(aiPort));
    // With the socket connected, the messages below need no address of their own.
    connect(liSocket, reinterpret_cast<sockaddr*>(&lTo), sizeof lTo);
    constexpr size_t kBatch = 64;
    mmsghdr lMessages[kBatch];
    iovec lVectors[kBatch];
    const auto lStart = Clock::now();
    uint64_t liuSent = 0;
    size_t liNext = 0;
    while (!abStop) {
        const double ldElapsed = std::chrono::duration<double>(Clock::now() - lStart).count();
        // What is due follows from the whole time elapsed, so a late wake-up is made good in the
        // next round. At 100000 per second, 1 ms makes 100 due, which go out as batches of 64 and
        // 36.
        const uint64_t liuDue = uint64_t(ldElapsed * aiuRate);
        // The stop flag is checked here too, because a flood that can't reach its rate might stay
        // in this loop for long.
        while (liuSent < liuDue && !abStop) {
            const size_t liCount = std::min<uint64_t>(kBatch, liuDue - liuSent);
            for (size_t i = 0; i < liCount; ++i) {
                faulttest::Bytes& lDatagram = lPool[liNext++ % lPool.size()];
                lVectors[i] = {lDatagram.data(), lDatagram.size()};
                lMessages[i] = {};
                lMessages[i].msg_hdr.msg_iov = &lVectors[i];
                lMessages[i].msg_hdr.msg_iovlen = 1;
            }
            // sendmmsg may take fewer than offered. Only those taken are added, and the next batch
            // covers the rest of the count.
            const int liDone = sendmmsg(liSocket, lMessages, unsigned(liCount), 0);
            // A refused datagram (nobody listening yet) counts as sent.
            liuSent += liDone > 0 ? uint64_t(liDone) : liCount;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(liSocket);
    *apiuSent = liuSent;
}

struct RunOutcome {
    uint64_t miuJunk = 0;
    uint32_t miuSent = 0;     // units sent while the flood ran
    uint32_t miuDelivered = 0; // of those
    Report mReport;
};

RunOutcome RunOne(Junk aKind, const Options& aOptions)
{
    RunOutcome lOutcome;
    char lszDir[] = "/tmp/dcpfloodbench.XXXXXX";
    if (mkdtemp(lszDir) == nullptr) {
        std::perror("temporary directory");
        std::exit(1);
    }
    std::ofstream(std::string(lszDir) + "/settings.conf")
        << "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=1\n";
    setenv("DRM_SETTINGS_FILE", (std::string(lszDir) + "/settings.conf").c_str(), 1);
    const int liPort = FreeUdpPort();
    int lUp[2];
    int lDown[2];
    if (pipe(lUp) != 0 || pipe(lDown) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(nullptr);
    const pid_t liChild = fork();
    if (liChild == 0) {
        close(lUp[0]);
        close(lDown[1]);
        Receive(liPort, lUp[1], lDown[0], lszDir);
    }
    close(lUp[1]);
    close(lDown[0]);
    char lcReady = 0;
    if (read(lUp[0], &lcReady, 1) != 1) {
        std::fprintf(stderr, "receiver did not start\n");
        std::exit(1);
    }

    DRMNetworkInterface lSender(1, 0);
    const std::string lTo =
        "dcp.udp.pft://127.0.0.1:" + std::to_string(liPort) + (aOptions.mbFec ? "?fec=1" : "");
    if (lSender.Open(lTo.c_str()) != SUCCESSFUL || lSender.EnableMDI() != SUCCESSFUL || lSender.Start() == FAILED) {
        std::fprintf(stderr, "sender: status %d\n", int(lSender.GetStatus()));
        std::exit(1);
    }
    std::atomic<bool> lbStopFlood{false};
    std::thread lFlood;
    const bool lbFloodFirst = aOptions.mbFloodFirst && aKind != Junk::NONE;
    if (lbFloodFirst) {
        lFlood = std::thread(Flood, liPort, aKind, aOptions.miuRate, std::cref(lbStopFlood), &lOutcome.miuJunk);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double ldFloodEnd = lbFloodFirst ? aOptions.mdSeconds - 1.0 : 1.0 + aOptions.mdSeconds;
    const auto lStart = Clock::now();
    // One second of the valid stream alone, the flood, then two more.
    const uint32_t liuUnits = uint32_t((aOptions.mdSeconds + 3.0) / 0.4);
    uint32_t liuFirst = 0;
    uint32_t liuLast = 0;
    for (uint32_t i = 0; i < liuUnits; ++i) {
        std::this_thread::sleep_until(lStart + std::chrono::milliseconds(400 * i));
        const double ldAt = 0.4 * i;
        if (aKind != Junk::NONE && !lFlood.joinable() && ldAt >= 1.0) {
            liuFirst = i;
            lFlood = std::thread(Flood, liPort, aKind, aOptions.miuRate, std::cref(lbStopFlood), &lOutcome.miuJunk);
        }
        if (lFlood.joinable() && !lbStopFlood && ldAt >= ldFloodEnd) {
            liuLast = i;
            lbStopFlood = true;
        }
        std::vector<uint8_t> lBytes = MakeMdiUnit(i, uint8_t(i % 3), {}, 1, aOptions.miStreamBytes);
        TAGPacket lPacket(uint32_t(lBytes.size()));
        static_cast<void>(lPacket.Append(uint32_t(lBytes.size()), lBytes.data()));
        lPacket.SetPayloadProtocol("DMDI");
        static_cast<void>(lSender.Send(&lPacket));
    }
    if (aKind == Junk::NONE) {
        liuFirst = uint32_t(1.0 / 0.4);
        liuLast = uint32_t((1.0 + aOptions.mdSeconds) / 0.4);
    }
    lbStopFlood = true;
    if (lFlood.joinable())
        lFlood.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    lSender.Stop();
    (void)!write(lDown[1], "S", 1);

    std::string lText;
    char lcBuffer[4096];
    for (ssize_t liRead; (liRead = read(lUp[0], lcBuffer, sizeof lcBuffer)) > 0;)
        lText.append(lcBuffer, size_t(liRead));
    int liStatus = 0;
    waitpid(liChild, &liStatus, 0);
    close(lUp[0]);
    close(lDown[1]);
    std::istringstream lIn(lText);
    Report& lReport = lOutcome.mReport;
    ReceiveCounters& lC = lReport.mCounters;
    lIn >> lReport.miuDistinct >> lReport.miuTwice >> lReport.mdCpuMs >> lReport.mdWallMs >> lReport.mlTraceBytes >>
        lReport.miuKernelDrops >> lC.miuNotDcp >> lC.miuBadHeaderCrc >> lC.miuBadHeader >> lC.miuDuplicates >>
        lC.miuFecFailed >> lC.miuGivenUp >> lC.miuBadAfCrc >> lC.miuBadAf >> lC.miuAfLate >> lC.miuAfMissing;
    std::set<uint32_t> lDelivered;
    for (uint32_t liuDlfc; lIn >> liuDlfc;)
        lDelivered.insert(liuDlfc);
    for (uint32_t i = liuFirst; i < liuLast; ++i) {
        ++lOutcome.miuSent;
        lOutcome.miuDelivered += lDelivered.count(i) != 0 ? 1 : 0;
    }
    std::error_code lError;
    std::filesystem::remove_all(lszDir, lError);
    return lOutcome;
}

} // namespace

int main(int argc, char* argv[])
{
    Options lOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string lArgument = argv[i];
        if (lArgument == "--seconds" && i + 1 < argc) {
            lOptions.mdSeconds = std::atof(argv[++i]);
        } else if (lArgument == "--rate" && i + 1 < argc) {
            lOptions.miuRate = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (lArgument == "--stream-bytes" && i + 1 < argc) {
            lOptions.miStreamBytes = size_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (lArgument == "--flood-first") {
            lOptions.mbFloodFirst = true;
        } else if (lArgument == "--fec") {
            lOptions.mbFec = true;
        } else if (lArgument == "--kinds" && i + 1 < argc) {
            std::stringstream lList(argv[++i]);
            for (std::string lName; std::getline(lList, lName, ',');) {
                Junk lKind = faulttest::JunkFromName(lName);
                if (lKind == Junk::NONE && lName != "none") {
                    std::fprintf(stderr, "unknown kind '%s'\n", lName.c_str());
                    return 2;
                }
                lOptions.mKinds.push_back(lKind);
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--rate N] [--kinds a,b,...] [--fec] [--stream-bytes N] "
                         "[--flood-first]\n",
                         argv[0]);
            return 2;
        }
    }
    if (lOptions.mKinds.empty()) {
        lOptions.mKinds.push_back(Junk::NONE);
        for (Junk lKind : faulttest::AllJunk())
            lOptions.mKinds.push_back(lKind);
    }
    // The sender's console messages would drown the table.
    std::fflush(stdout);
    const int liTable = dup(STDOUT_FILENO);
    const int liNull = open("/dev/null", O_WRONLY);
    dup2(liNull, STDOUT_FILENO);
    std::FILE* lpOut = fdopen(liTable, "w");

    std::fprintf(lpOut, "%.0f s of flood at %u datagrams/s, units of %zu stream bytes%s, one every 400 ms%s\n",
                 lOptions.mdSeconds, lOptions.miuRate, lOptions.miStreamBytes, lOptions.mbFec ? ", FEC" : "",
                 lOptions.mbFloodFirst ? ", the flood on before the stream" : "");
    std::fprintf(lpOut, "%-13s %10s %7s %7s %7s %9s %12s %9s  %s\n", "junk", "junk/s", "units", "deliv", "twice",
                 "rx CPU %", "trace bytes", "k. drops", "dropped by the stack");
    for (Junk lKind : lOptions.mKinds) {
        RunOutcome lOutcome = RunOne(lKind, lOptions);
        const Report& lReport = lOutcome.mReport;
        const double ldCpu = lReport.mdWallMs > 0 ? 100.0 * lReport.mdCpuMs / lReport.mdWallMs : 0;
        const ReceiveCounters& lC = lReport.mCounters;
        std::fprintf(lpOut,
                     "%-13s %10.0f %7u %7u %7u %9.1f %12ld %9llu  notdcp %llu hcrc %llu hdr %llu dup %llu fec %llu "
                     "gaveup %llu afcrc %llu af %llu late %llu missed %llu\n",
                     faulttest::JunkName(lKind), double(lOutcome.miuJunk) / lOptions.mdSeconds, lOutcome.miuSent,
                     lOutcome.miuDelivered, lReport.miuTwice, ldCpu, lReport.mlTraceBytes,
                     (unsigned long long)lReport.miuKernelDrops, (unsigned long long)lC.miuNotDcp,
                     (unsigned long long)lC.miuBadHeaderCrc, (unsigned long long)lC.miuBadHeader,
                     (unsigned long long)lC.miuDuplicates, (unsigned long long)lC.miuFecFailed,
                     (unsigned long long)lC.miuGivenUp, (unsigned long long)lC.miuBadAfCrc,
                     (unsigned long long)lC.miuBadAf, (unsigned long long)lC.miuAfLate,
                     (unsigned long long)lC.miuAfMissing);
        std::fflush(lpOut);
    }
    return 0;
}
