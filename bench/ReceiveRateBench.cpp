// How many MDI units per second the live receive path takes without losing
// one, against a plain recvmmsg loop of the same datagrams. A sender thread
// builds units through a sending AF and PFT stack of its own (no pauses
// between fragments) and sends their datagrams to 127.0.0.1 at a steady
// rate; the receiver is mdiinfo (-j) in a process of its own, or the plain
// loop in a forked child. Each run prints units sent and received, the
// receiver's CPU time per unit and the kernel's drops at the port.
//
//   bench_ReceiveRateBench [--seconds S] [--rate N] [--fec-rate N] [--fec-stream-bytes N]
//                          [--mdiinfo PATH] [--runs N]
//
// Defaults: 10 s, 10000 units/s without FEC (two datagrams each), 2000
// units/s with FEC (eleven datagrams each). Goals: no unit lost, mdiinfo's
// CPU per unit within 1.2x of the plain loop's.
//
// On a shared 15-core machine, five runs of 8 s each, alternating with the
// build before the receive path lost its second AF CRC, its clock read per
// layer and datagram, its walk per MDI item and its allocations per unit
// (ratio to the plain loop, median of five):
//   before: 1.57x (1.49 .. 2.16), FEC 0.97x (0.89 .. 1.27)
//   after:  1.03x (0.96 .. 1.81), FEC 0.96x (0.90 .. 1.58)
// and about 9.6 us of CPU per unit before against 6.2 us after, while the
// plain loop took about 6 us. The machine's load moves single runs a lot:
// compare medians.
//
// Later the timing histogram took a fresh 128 KB of bins whenever its
// window moved, which at 10000 units/s (offsets falling a frame a unit) is
// almost every unit. Before and after its bins became a ring, 3-4 s runs
// alternating on a loaded machine (ratio, and units lost of 30000-40000):
//   before: 2.86x .. 10.9x, 1169 .. 14550 lost; FEC 1.5x .. 3.0x
//   after:  1.45x .. 2.5x, none lost (11-27 us a unit); FEC 1.1x .. 2.8x
//
// The stream's frame counter runs round every 16 units, each round a
// timing segment whose offsets spread over 6 s: the histogram halved its
// 32768 bins eight times a segment, 40% of mdiinfo's CPU under perf. Then
// short segments kept their offsets as they are, the FAC's text was built
// only when it changed, the reassembler stopped recording a sighting per
// packet (a page of them taken every 256 Pseqs), the UDP layer outside a
// task waited in recvmmsg itself instead of a poll and a receive that
// found the socket empty, and the PFT layer's budget took the clock
// reading made after each datagram. Seven runs of 4 s alternating, the
// build before against after (median ratio, range; CPU per unit):
//   before: 2.44x (2.13 .. 2.65), 11.8 us; FEC 1.14x (0.99 .. 3.19), 31.0 us
//   after:  0.91x (0.75 .. 1.03), 4.4 us;  FEC 0.94x (0.73 .. 3.83), 26.2 us
// with the plain loop at 4.5 us (24.3 us with FEC). What is left is the AF
// packet's CRC (15% of mdiinfo's samples), the views' reference counts and
// parsing the unit's items.

#include "networking/layers/AFLayer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "support/FreeUdpPort.h"
#include "support/Recording.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn, so mdiinfo inherits DRM_SETTINGS_FILE as set by main.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Datagram = std::vector<uint8_t>;

// The bottom of the sending stack: keeps each datagram.
class CollectLayer : public Layer {
public:
    Outcome Send(Packet* apPacket) override
    {
        mDatagrams.emplace_back(apPacket->View().Data(), apPacket->View().Data() + apPacket->GetSize());
        return SUCCESSFUL;
    }
    Outcome Receive(Packet*, uint32_t*, uint32_t) override { return FAILED; }
    std::vector<Datagram> mDatagrams;
};

// A sending AF/PFT stack configured as a UDP destination's.
class UnitMaker {
public:
    UnitMaker(bool abFec, size_t aiStreamBytes) : ciStreamBytes(aiStreamBytes)
    {
        static_cast<void>(cBottom.RegisterTag("AF"));
        static_cast<void>(cBottom.RegisterTag("PF"));
        cBottom.cMaxPacketSize = 1472;
        // A file-like source: nothing to spread the fragments for.
        cPft.SetClock(MonotonicClock::Unpaced());
        cPft.SetLowerLayer(&cBottom);
        cPft.SetAddressing(0);
        cPft.SetMode(abFec ? PFTLayer::PFT_FEC : PFTLayer::PFT_FRAGMENTATION);
        cPft.SetSupportedErrors(1);
        static_cast<void>(cPft.RegisterTag("AF"));
        cAf.cCrcFlag = 1;
        cAf.SetLowerLayer(&cPft);
        static_cast<void>(cAf.RegisterTag("T"));
        // A handful of distinct payloads is enough: the receiver's work does
        // not depend on the bytes.
        for (uint32_t i = 0; i < 16; ++i)
            cPayloads.push_back(MakeMdiUnit(i, uint8_t(i % 3), {}, 1, ciStreamBytes));
    }
    // The datagrams of the next unit, appended to aOut.
    void Next(std::vector<Datagram>& aOut)
    {
        const std::vector<uint8_t>& lBytes = cPayloads[ciuNext++ % cPayloads.size()];
        TAGPacket lPacket(uint32_t(lBytes.size()));
        static_cast<void>(lPacket.Append(uint32_t(lBytes.size()), lBytes.data()));
        lPacket.SetPayloadProtocol("DMDI");
        cBottom.mDatagrams.clear();
        if (cAf.Send(&lPacket) != SUCCESSFUL) {
            std::fprintf(stderr, "the sending stack refused a unit\n");
            std::exit(1);
        }
        for (Datagram& lDatagram : cBottom.mDatagrams)
            aOut.push_back(std::move(lDatagram));
    }

private:
    size_t ciStreamBytes;
    uint32_t ciuNext = 0;
    std::vector<std::vector<uint8_t>> cPayloads;
    // The layers point at one another inside this object, so a UnitMaker must not be copied or
    // moved. The lowest is declared first and is thus destroyed last, after the layers that point
    // to it.
    CollectLayer cBottom;
    PFTLayer cPft;
    AFLayer cAf;
};

// Finds the number by sending one unit through a stack of its own. It holds for a whole run
// because all units of a run have the same stream size.
size_t DatagramsPerUnit(bool abFec, size_t aiStreamBytes)
{
    UnitMaker lMaker(abFec, aiStreamBytes);
    std::vector<Datagram> lOut;
    lMaker.Next(lOut);
    return lOut.size();
}

// Sends aiuUnits units at aiuRate per second, in batches every millisecond.
void SendUnits(int aiPort, bool abFec, size_t aiStreamBytes, uint32_t aiuUnits, uint32_t aiuRate)
{
    UnitMaker lMaker(abFec, aiStreamBytes);
    const int liSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int liBuffer = 4 << 20;
    // Asks for 4 MB so that a batch fits without waiting; the kernel may grant less.
    setsockopt(liSocket, SOL_SOCKET, SO_SNDBUF, &liBuffer, sizeof liBuffer);
    sockaddr_in lTo{};
    lTo.sin_family = AF_INET;
    lTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lTo.sin_port = htons(uint16_t(aiPort));
    connect(liSocket, reinterpret_cast<sockaddr*>(&lTo), sizeof lTo);
    std::vector<Datagram> lDue;
    std::vector<mmsghdr> lMessages;
    std::vector<iovec> lVectors;
    const auto lStart = Clock::now();
    uint32_t liuSent = 0;
    while (liuSent < aiuUnits) {
        const double ldElapsed = std::chrono::duration<double>(Clock::now() - lStart).count();
        // The 1 added makes the first unit due at once. At 10000 units per second, 0.5 ms after
        // the start 5 + 1 = 6 units are due. Counting from the start makes up for late wake-ups,
        // and the limit keeps the total exact.
        const uint32_t liuDue = std::min<uint32_t>(aiuUnits, uint32_t(ldElapsed * aiuRate) + 1);
        lDue.clear();
        for (; liuSent < liuDue; ++liuSent)
            lMaker.Next(lDue);
        // The messages are set up only when lDue is complete and lVectors has its final size,
        // because they hold pointers into both.
        lMessages.assign(lDue.size(), mmsghdr{});
        lVectors.resize(lDue.size());
        for (size_t i = 0; i < lDue.size(); ++i) {
            lVectors[i] = {lDue[i].data(), lDue[i].size()};
            lMessages[i].msg_hdr.msg_iov = &lVectors[i];
            lMessages[i].msg_hdr.msg_iovlen = 1;
        }
        for (size_t liDone = 0; liDone < lMessages.size();) {
            const int liSent = sendmmsg(liSocket, lMessages.data() + liDone, unsigned(lMessages.size() - liDone), 0);
            // A partial send goes on from where it stopped. If nothing was taken, one datagram is
            // given up, which shows as a loss in the table but keeps the loop from hanging.
            liDone += liSent > 0 ? size_t(liSent) : 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    close(liSocket);
}

// User and system time together, in milliseconds; used for the plain loop's own figures and for
// those wait4 gives for mdiinfo.
double CpuMs(const rusage& aUsage)
{
    return double(aUsage.ru_utime.tv_sec + aUsage.ru_stime.tv_sec) * 1000.0 +
           double(aUsage.ru_utime.tv_usec + aUsage.ru_stime.tv_usec) / 1000.0;
}

// Reads the drop counter from the last column of the port's line. It answers 0 when no socket is
// bound there, so it must be called while the receiver is still running.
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
        std::string lLast;
        while (lFields >> lField)
            lLast = lField;
        return std::strtoull(lLast.c_str(), nullptr, 10);
    }
    return 0;
}

// True once something is bound to the UDP port on 127.0.0.1.
bool PortBound(int aiPort)
{
    const int liSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lAddress.sin_port = htons(uint16_t(aiPort));
    // Tries to take the port itself: a refusal means another socket has it. The probe is closed at
    // once, so a free port is left free.
    const bool lbBound = bind(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) != 0;
    close(liSocket);
    return lbBound;
}

// The defaults describe a run that failed, so an early return reports no units and mbOk false.
struct Result {
    uint64_t miuReceived = 0; // units (mdiinfo) or datagrams (plain loop)
    double mdCpuMs = 0;
    uint64_t miuKernelDrops = 0;
    bool mbOk = false;
};

// The anchor: a blocking recvmmsg loop into a ring of 16, counting
// datagrams, in a child process, until it has them all or the sender has
// been done for a second.
Result PlainLoop(int aiPort, bool abFec, size_t aiStreamBytes, uint32_t aiuUnits, uint32_t aiuRate, size_t aiPerUnit)
{
    int lUp[2];
    if (pipe(lUp) != 0)
        std::exit(1);
    // Written out before the fork, so the child holds no copy of rows still in the buffer.
    std::fflush(nullptr);
    const pid_t liChild = fork();
    if (liChild == 0) {
        close(lUp[0]);
        const int liSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int liBuffer = 4 << 20;
        setsockopt(liSocket, SOL_SOCKET, SO_RCVBUF, &liBuffer, sizeof liBuffer);
        timeval lTimeout{1, 0};
        // After a second without a datagram recvmmsg fails and the loop ends, so lost datagrams
        // can't keep the child waiting forever.
        setsockopt(liSocket, SOL_SOCKET, SO_RCVTIMEO, &lTimeout, sizeof lTimeout);
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        lAddress.sin_port = htons(uint16_t(aiPort));
        if (bind(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) != 0)
            _exit(3);
        rusage lBefore{};
        // Measured from here, after the socket is set up, so the figure covers the receive loop
        // and little else.
        getrusage(RUSAGE_SELF, &lBefore);
        (void)!write(lUp[1], "R", 1);
        constexpr unsigned kRing = 16;
        // 1500 bytes are enough for a datagram, as the sending stack is limited to 1472.
        static uint8_t lBuffers[kRing][1500];
        mmsghdr lMessages[kRing];
        iovec lVectors[kRing];
        // Widened before the multiplication, so large runs don't overflow 32 bits. 100000 units of
        // two datagrams give 200000.
        const uint64_t liuWanted = uint64_t(aiuUnits) * aiPerUnit;
        uint64_t liuCount = 0;
        uint64_t liuBytes = 0;
        while (liuCount < liuWanted) {
            for (unsigned i = 0; i < kRing; ++i) {
                lVectors[i] = {lBuffers[i], sizeof lBuffers[i]};
                // The headers are set up again for each call because recvmmsg writes its results
                // into them.
                lMessages[i] = {};
                lMessages[i].msg_hdr.msg_iov = &lVectors[i];
                lMessages[i].msg_hdr.msg_iovlen = 1;
            }
            // MSG_WAITFORONE blocks for the first datagram and then takes only what is already
            // there, so a call returns between 1 and 16 without waiting for a full ring.
            const int liGot = recvmmsg(liSocket, lMessages, kRing, MSG_WAITFORONE, nullptr);
            if (liGot <= 0)
                break;
            liuCount += unsigned(liGot);
            for (int i = 0; i < liGot; ++i)
                liuBytes += lMessages[i].msg_len;
        }
        rusage lAfter{};
        getrusage(RUSAGE_SELF, &lAfter);
        char lszText[128];
        // The drops are read while the socket is still open; after the exit the port's line would
        // be gone.
        const int liLength = std::snprintf(lszText, sizeof lszText, "%llu %f %llu\n", (unsigned long long)liuCount,
                                           CpuMs(lAfter) - CpuMs(lBefore), (unsigned long long)KernelDrops(aiPort));
        (void)!write(lUp[1], lszText, size_t(liLength));
        _exit(liuBytes > 0 ? 0 : 4);
    }
    // Without this the read loop below would never see the end of the data, as the parent itself
    // would hold the pipe open.
    close(lUp[1]);
    char lcReady = 0;
    if (read(lUp[0], &lcReady, 1) != 1)
        std::exit(1);
    // Sending runs in the parent, so its CPU time stays out of the child's figures.
    SendUnits(aiPort, abFec, aiStreamBytes, aiuUnits, aiuRate);
    std::string lText;
    char lcBuffer[256];
    for (ssize_t liRead; (liRead = read(lUp[0], lcBuffer, sizeof lcBuffer)) > 0;)
        lText.append(lcBuffer, size_t(liRead));
    int liStatus = 0;
    waitpid(liChild, &liStatus, 0);
    close(lUp[0]);
    Result lResult;
    std::istringstream lIn(lText);
    lIn >> lResult.miuReceived >> lResult.mdCpuMs >> lResult.miuKernelDrops;
    lResult.mbOk = WIFEXITED(liStatus) && WEXITSTATUS(liStatus) == 0;
    return lResult;
}

// Takes the first place where the key is followed by an unsigned whole number, at whatever depth,
// and gives -1 if there is none. The key goes into the pattern as it is, so it must not contain
// characters special to regular expressions.
long long JsonValue(const std::string& aText, const std::string& aKey)
{
    std::smatch lMatch;
    if (std::regex_search(aText, lMatch, std::regex("\"" + aKey + "\":\\s*([0-9]+)")))
        return std::stoll(lMatch[1]);
    return -1;
}

Result Mdiinfo(const std::string& aProgram, int aiPort, bool abFec, size_t aiStreamBytes, uint32_t aiuUnits,
               uint32_t aiuRate, const std::string& aDirectory)
{
    const std::string& lProgram = aProgram;
    const std::string lOutput = aDirectory + "/mdiinfo.json";
    const std::vector<std::string> lArguments = {lProgram, "-j", "-n", std::to_string(aiuUnits),
                                                 "dcp.udp.pft://127.0.0.1:" + std::to_string(aiPort)};
    std::vector<char*> lArgv;
    for (const std::string& lArgument : lArguments)
        lArgv.push_back(const_cast<char*>(lArgument.c_str()));
    lArgv.push_back(nullptr);
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_addopen(&lActions, 1, lOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&lActions, 2, "/dev/null", O_WRONLY, 0);
    pid_t liPid = -1;
    Result lResult;
    if (posix_spawn(&liPid, lArgv[0], &lActions, nullptr, lArgv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&lActions);
        return lResult;
    }
    posix_spawn_file_actions_destroy(&lActions);
    for (int i = 0; i < 500 && !PortBound(aiPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SendUnits(aiPort, abFec, aiStreamBytes, aiuUnits, aiuRate);
    // All arrived: mdiinfo ends by its count. Otherwise it is told to stop.
    int liStatus = 0;
    rusage lUsage{};
    for (int i = 0; i < 200; ++i) {
        if (wait4(liPid, &liStatus, WNOHANG, &lUsage) == liPid)
            break;
        if (i == 100)
            lResult.miuKernelDrops = KernelDrops(aiPort);
        if (i == 150)
            kill(liPid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (i == 199)
            wait4(liPid, &liStatus, 0, &lUsage);
    }
    std::ifstream lIn(lOutput);
    std::stringstream lText;
    lText << lIn.rdbuf();
    lResult.miuReceived = uint64_t(std::max(0LL, JsonValue(lText.str(), "units")));
    lResult.mdCpuMs = CpuMs(lUsage);
    lResult.mbOk = WIFEXITED(liStatus) && WEXITSTATUS(liStatus) == 0;
    return lResult;
}

double Median(std::vector<double> aValues)
{
    if (aValues.empty())
        return 0;
    std::sort(aValues.begin(), aValues.end());
    const size_t liMiddle = aValues.size() / 2;
    return aValues.size() % 2 != 0 ? aValues[liMiddle] : (aValues[liMiddle - 1] + aValues[liMiddle]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    double ldSeconds = 10;
    uint32_t liuRate = 10000;
    uint32_t liuFecRate = 2000;
    size_t liFecStreamBytes = 2300;
    int liRuns = 1;
    // Several programs are run in turn after each plain loop, so that a
    // build can be compared with another under the same load.
    std::vector<std::string> lPrograms;
    for (int i = 1; i < argc; ++i) {
        const std::string lArgument = argv[i];
        if (lArgument == "--seconds" && i + 1 < argc) {
            ldSeconds = std::atof(argv[++i]);
        } else if (lArgument == "--rate" && i + 1 < argc) {
            liuRate = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (lArgument == "--fec-stream-bytes" && i + 1 < argc) {
            liFecStreamBytes = size_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (lArgument == "--fec-rate" && i + 1 < argc) {
            liuFecRate = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (lArgument == "--mdiinfo" && i + 1 < argc) {
            lPrograms.push_back(argv[++i]);
        } else if (lArgument == "--runs" && i + 1 < argc) {
            liRuns = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--rate N] [--fec-rate N] [--fec-stream-bytes N] "
                         "[--mdiinfo PATH]... [--runs N]\n",
                         argv[0]);
            return 2;
        }
    }
    if (lPrograms.empty())
        lPrograms.push_back(std::string(TEST_BIN_DIR) + "/mdiinfo");
    char lszDir[] = "/tmp/receive-rate-bench-XXXXXX";
    if (mkdtemp(lszDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string lDir = lszDir;
    std::ofstream(lDir + "/settings.conf") << "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=1\n";
    setenv("DRM_SETTINGS_FILE", (lDir + "/settings.conf").c_str(), 1);
    // The sending stack's own messages would drown the table.
    std::fflush(stdout);
    const int liTable = dup(STDOUT_FILENO);
    const int liNull = open("/dev/null", O_WRONLY);
    dup2(liNull, STDOUT_FILENO);
    std::FILE* lpOut = fdopen(liTable, "w");

    std::fprintf(lpOut, "%.0f s per run, units sent to 127.0.0.1 at a steady rate\n", ldSeconds);
    for (size_t p = 0; lPrograms.size() > 1 && p < lPrograms.size(); ++p)
        std::fprintf(lpOut, "mdiinfo #%zu: %s\n", p + 1, lPrograms[p].c_str());
    std::fprintf(lpOut, "%-24s %8s %10s %10s %10s %9s %12s %10s\n", "receiver", "units/s", "dgrams/u", "sent",
                 "received", "lost", "CPU us/unit", "k. drops");
    int liExit = 0;
    for (bool lbFec : {false, true}) {
        // Two fragments per unit, or eleven with FEC.
        const size_t liStreamBytes = lbFec ? liFecStreamBytes : 2200;
        const uint32_t liuUnitRate = lbFec ? liuFecRate : liuRate;
        const uint32_t liuUnits = uint32_t(ldSeconds * liuUnitRate);
        const size_t liPerUnit = DatagramsPerUnit(lbFec, liStreamBytes);
        // Per program: the ratios and CPU per unit of its runs.
        std::vector<std::vector<double>> lRatios(lPrograms.size());
        std::vector<std::vector<double>> lPerUnits(lPrograms.size() + 1);
        for (int liRun = 0; liRun < liRuns; ++liRun) {
            double ldPlainPerUnit = 0;
            for (size_t liWhich = 0; liWhich <= lPrograms.size(); ++liWhich) {
                const int liPort = FreeUdpPort();
                Result lResult =
                    liWhich == 0
                        ? PlainLoop(liPort, lbFec, liStreamBytes, liuUnits, liuUnitRate, liPerUnit)
                        : Mdiinfo(lPrograms[liWhich - 1], liPort, lbFec, liStreamBytes, liuUnits, liuUnitRate, lDir);
                const uint64_t liuUnitsIn = liWhich == 0 ? lResult.miuReceived / liPerUnit : lResult.miuReceived;
                const double ldPerUnit = liuUnitsIn > 0 ? 1000.0 * lResult.mdCpuMs / double(liuUnitsIn) : 0;
                if (liWhich == 0)
                    ldPlainPerUnit = ldPerUnit;
                lPerUnits[liWhich].push_back(ldPerUnit);
                std::string lName = liWhich == 0 ? "plain recvmmsg loop" : "mdiinfo";
                if (liWhich > 0 && lPrograms.size() > 1)
                    lName += " #" + std::to_string(liWhich);
                lName += lbFec ? ", FEC" : "";
                std::fprintf(lpOut, "%-24s %8u %10zu %10u %10llu %9lld %12.2f %10llu", lName.c_str(), liuUnitRate,
                             liPerUnit, liuUnits, (unsigned long long)liuUnitsIn,
                             (long long)liuUnits - (long long)liuUnitsIn, ldPerUnit,
                             (unsigned long long)lResult.miuKernelDrops);
                if (liWhich > 0 && ldPlainPerUnit > 0) {
                    std::fprintf(lpOut, "   %.2fx the plain loop", ldPerUnit / ldPlainPerUnit);
                    lRatios[liWhich - 1].push_back(ldPerUnit / ldPlainPerUnit);
                }
                std::fprintf(lpOut, "\n");
                std::fflush(lpOut);
                if (liuUnitsIn != liuUnits)
                    liExit = 1;
            }
        }
        if (liRuns > 1) {
            std::fprintf(lpOut, "medians of %d runs%s: plain loop %.2f us/unit", liRuns, lbFec ? ", FEC" : "",
                         Median(lPerUnits[0]));
            for (size_t p = 0; p < lPrograms.size(); ++p) {
                const auto [lMin, lMax] = std::minmax_element(lRatios[p].begin(), lRatios[p].end());
                std::fprintf(lpOut, "; mdiinfo%s %.2f us/unit, %.2fx (%.2f .. %.2f)",
                             lPrograms.size() > 1 ? (" #" + std::to_string(p + 1)).c_str() : "",
                             Median(lPerUnits[p + 1]), Median(lRatios[p]), lRatios[p].empty() ? 0 : *lMin,
                             lRatios[p].empty() ? 0 : *lMax);
            }
            std::fprintf(lpOut, "\n");
            std::fflush(lpOut);
        }
    }
    std::error_code lError;
    std::filesystem::remove_all(lDir, lError);
    return liExit;
}
