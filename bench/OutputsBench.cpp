// How evenly the player feeds several outputs: it plays a recording to 1,
// 10 and 100 loopback destinations (the settings file's one and the rest as
// --output), each a socket of its own here, and takes the kernel's receive
// timestamps (SO_TIMESTAMPNS, in the sender's context on lo).
//
//   bench_OutputsBench [--units N] [--outputs N]... [--pft] [--host 127.0.0.X]
//
// --host puts the destinations on another loopback address: 127.0.0.1 is
// the one address the player knows as its own without asking the system,
// any other destination is looked up among the host's own before each send.
//
// Per run: the first-to-last spread of one grid point's unit over all
// outputs (p50, p99, max), each output's grid deviation (distance of each
// arrival from the least squares line through its arrivals) as p99, the
// median and the worst over the outputs, and the player's CPU time (user
// and system, all threads) per unit and as a share of one core. The load
// average is printed first: the figures mean little on a busy machine.
//
// Goals: spread < 1 ms with 10 outputs; each output's deviation p99 within
// the single output's goal (0.1 ms idle).

#include "support/Recording.h"
#include "support/TempDir.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double kPeriodMs = 400.0;
const std::string kPlayer = std::string(TEST_BIN_DIR) + "/mdiplayer";
std::string gHost = "127.0.0.1";

double Percentile(std::vector<double> aValues, double adFraction)
{
    if (aValues.empty()) {
        return 0;
    }
    std::sort(aValues.begin(), aValues.end());
    size_t liuIndex = static_cast<size_t>(std::ceil(adFraction * static_cast<double>(aValues.size())));
    liuIndex = liuIndex == 0 ? 0 : liuIndex - 1;
    return aValues[std::min(liuIndex, aValues.size() - 1)];
}

int OpenSocket(int* apiPort)
{
    const int liSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    inet_pton(AF_INET, gHost.c_str(), &lAddress.sin_addr);
    socklen_t liLength = sizeof lAddress;
    const int liOn = 1;
    const int liBuffer = 1 << 20;
    setsockopt(liSocket, SOL_SOCKET, SO_TIMESTAMPNS, &liOn, sizeof liOn);
    setsockopt(liSocket, SOL_SOCKET, SO_RCVBUF, &liBuffer, sizeof liBuffer);
    if (bind(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) != 0 ||
        getsockname(liSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength) != 0) {
        close(liSocket);
        return -1;
    }
    *apiPort = ntohs(lAddress.sin_port);
    return liSocket;
}

// The kernel's arrival time of the next datagram, in ms; < 0 when none.
double Arrival(int aiSocket)
{
    char lBuffer[2048];
    iovec lVector{lBuffer, sizeof lBuffer};
    alignas(cmsghdr) char lControl[CMSG_SPACE(sizeof(timespec))];
    msghdr lMessage{};
    lMessage.msg_iov = &lVector;
    lMessage.msg_iovlen = 1;
    lMessage.msg_control = lControl;
    lMessage.msg_controllen = sizeof lControl;
    if (recvmsg(aiSocket, &lMessage, MSG_DONTWAIT) < 0) {
        return -1;
    }
    for (cmsghdr* lpHeader = CMSG_FIRSTHDR(&lMessage); lpHeader != nullptr;
         lpHeader = CMSG_NXTHDR(&lMessage, lpHeader)) {
        if (lpHeader->cmsg_level == SOL_SOCKET && lpHeader->cmsg_type == SCM_TIMESTAMPNS) {
            timespec lTime{};
            std::memcpy(&lTime, CMSG_DATA(lpHeader), sizeof lTime);
            return static_cast<double>(lTime.tv_sec) * 1e3 + static_cast<double>(lTime.tv_nsec) / 1e6;
        }
    }
    return -1;
}

// Distances of the arrivals from their least squares line; the first
// arrival is left out (the grid starts with the second).
std::vector<double> Residuals(const std::vector<double>& aArrivals)
{
    std::vector<double> lResiduals;
    if (aArrivals.size() < 3) {
        return lResiduals;
    }
    const size_t liuCount = aArrivals.size() - 1;
    double ldSumX = 0, ldSumY = 0, ldSumXX = 0, ldSumXY = 0;
    for (size_t k = 0; k < liuCount; ++k) {
        const double ldX = static_cast<double>(k);
        const double ldY = aArrivals[k + 1] - aArrivals[1] - kPeriodMs * ldX;
        ldSumX += ldX;
        ldSumY += ldY;
        ldSumXX += ldX * ldX;
        ldSumXY += ldX * ldY;
    }
    const double ldN = static_cast<double>(liuCount);
    const double ldSlope = (ldN * ldSumXY - ldSumX * ldSumY) / (ldN * ldSumXX - ldSumX * ldSumX);
    const double ldIntercept = (ldSumY - ldSlope * ldSumX) / ldN;
    for (size_t k = 0; k < liuCount; ++k) {
        const double ldY = aArrivals[k + 1] - aArrivals[1] - kPeriodMs * static_cast<double>(k);
        lResiduals.push_back(std::fabs(ldY - (ldIntercept + ldSlope * static_cast<double>(k))));
    }
    return lResiduals;
}

bool Run(size_t aiuOutputs, size_t aiuUnits, bool abPft)
{
    TempDir lDir;
    if (!WriteRecording(lDir.File("rec.mdi"), MakeMdiUnits(aiuUnits + 6))) {
        std::fprintf(stderr, "the recording could not be written\n");
        return false;
    }
    std::vector<int> lSockets(aiuOutputs, -1);
    std::vector<int> lPorts(aiuOutputs, 0);
    for (size_t i = 0; i < aiuOutputs; ++i) {
        lSockets[i] = OpenSocket(&lPorts[i]);
        if (lSockets[i] < 0) {
            std::fprintf(stderr, "no socket for output %zu\n", i);
            return false;
        }
    }
    std::ofstream(lDir.File("VANTREL Ondolix.ini"))
        << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=" << gHost << "\nDrmOutputPort=" << lPorts[0]
        << "\n";
    std::vector<std::string> lArguments = {kPlayer, "-q", "--loops", "1"};
    for (size_t i = 1; i < aiuOutputs; ++i) {
        lArguments.push_back("--output");
        lArguments.push_back(std::string(abPft ? "dcp.udp.pft" : "dcp.udp") + "://" + gHost + ":" +
                             std::to_string(lPorts[i]));
    }
    std::vector<char*> lArgv;
    for (std::string& lArgument : lArguments) {
        lArgv.push_back(lArgument.data());
    }
    lArgv.push_back(nullptr);
    timespec lStart{};
    clock_gettime(CLOCK_MONOTONIC, &lStart);
    const pid_t liChild = fork();
    if (liChild == 0) {
        const int liNull = ::open("/dev/null", O_RDWR);
        dup2(liNull, 0);
        dup2(liNull, 1);
        execv(lArgv[0], lArgv.data());
        _exit(127);
    }
    std::vector<std::vector<double>> lArrivals(aiuOutputs);
    std::vector<pollfd> lPolls;
    for (int liSocket : lSockets) {
        lPolls.push_back({liSocket, POLLIN, 0});
    }
    int liStatus = 0;
    rusage lUsage{};
    bool lbEnded = false;
    while (!lbEnded) {
        if (poll(lPolls.data(), lPolls.size(), 200) > 0) {
            for (size_t i = 0; i < aiuOutputs; ++i) {
                if ((lPolls[i].revents & POLLIN) != 0) {
                    for (double ldAt; (ldAt = Arrival(lSockets[i])) >= 0;) {
                        lArrivals[i].push_back(ldAt);
                    }
                }
            }
        }
        lbEnded = wait4(liChild, &liStatus, WNOHANG, &lUsage) == liChild;
    }
    timespec lEnd{};
    clock_gettime(CLOCK_MONOTONIC, &lEnd);
    const double ldWallS = static_cast<double>(lEnd.tv_sec - lStart.tv_sec) +
                           static_cast<double>(lEnd.tv_nsec - lStart.tv_nsec) / 1e9;
    const auto Seconds = [](const timeval& aTime) {
        return static_cast<double>(aTime.tv_sec) + static_cast<double>(aTime.tv_usec) / 1e6;
    };
    const double ldCpuS = Seconds(lUsage.ru_utime) + Seconds(lUsage.ru_stime);
    for (size_t i = 0; i < aiuOutputs; ++i) {
        for (double ldAt; (ldAt = Arrival(lSockets[i])) >= 0;) {
            lArrivals[i].push_back(ldAt);
        }
        close(lSockets[i]);
    }
    size_t liuCommon = SIZE_MAX;
    for (const auto& lOutput : lArrivals) {
        liuCommon = std::min(liuCommon, lOutput.size());
    }
    // The first unit goes down each stack before its task starts, one
    // output after the other; the grid starts with the second.
    std::vector<double> lSpreads;
    for (size_t k = 1; k < liuCommon; ++k) {
        double ldFirst = lArrivals[0][k], ldLast = lArrivals[0][k];
        for (const auto& lOutput : lArrivals) {
            ldFirst = std::min(ldFirst, lOutput[k]);
            ldLast = std::max(ldLast, lOutput[k]);
        }
        lSpreads.push_back(ldLast - ldFirst);
    }
    std::vector<double> lP99s;
    for (auto& lOutput : lArrivals) {
        lOutput.resize(liuCommon);
        lP99s.push_back(Percentile(Residuals(lOutput), 0.99));
    }
    std::printf("%3zu outputs (%s): %zu units each; spread first-to-last p50 %.3f ms, p99 %.3f ms, max %.3f ms; "
                "grid deviation p99 per output: median %.3f ms, worst %.3f ms; CPU %.2f ms per unit, %.1f%% of a "
                "core%s\n",
                aiuOutputs, abPft ? "PFT" : "no PFT", liuCommon, Percentile(lSpreads, 0.5),
                Percentile(lSpreads, 0.99), Percentile(lSpreads, 1.0), Percentile(lP99s, 0.5),
                Percentile(lP99s, 1.0), liuCommon > 0 ? ldCpuS * 1e3 / static_cast<double>(liuCommon) : 0.0,
                ldWallS > 0 ? 100.0 * ldCpuS / ldWallS : 0.0,
                WIFEXITED(liStatus) && WEXITSTATUS(liStatus) == 0 ? "" : " (player failed)");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    size_t liuUnits = 30;
    bool lbPft = false;
    std::vector<size_t> lCounts;
    for (int i = 1; i < argc; ++i) {
        const std::string lArgument = argv[i];
        if (lArgument == "--units" && i + 1 < argc) {
            liuUnits = std::strtoul(argv[++i], nullptr, 10);
        } else if (lArgument == "--outputs" && i + 1 < argc) {
            lCounts.push_back(std::strtoul(argv[++i], nullptr, 10));
        } else if (lArgument == "--pft") {
            lbPft = true;
        } else if (lArgument == "--host" && i + 1 < argc && std::string(argv[i + 1]).rfind("127.", 0) == 0) {
            gHost = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--units N] [--outputs N]... [--pft] [--host 127.0.0.X]\n", argv[0]);
            return 2;
        }
    }
    if (lCounts.empty()) {
        lCounts = {1, 10, 100};
    }
    signal(SIGPIPE, SIG_IGN);
    if (std::FILE* lpLoad = std::fopen("/proc/loadavg", "r")) {
        char lszLoad[128] = {};
        if (std::fgets(lszLoad, sizeof lszLoad, lpLoad) != nullptr) {
            std::printf("load average: %s", lszLoad);
        }
        std::fclose(lpLoad);
    }
    for (size_t liuOutputs : lCounts) {
        if (liuOutputs == 0 || !Run(liuOutputs, liuUnits, lbPft)) {
            return 1;
        }
    }
    return 0;
}
