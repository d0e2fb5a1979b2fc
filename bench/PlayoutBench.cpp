// Plays a recording through the real mdiplayer to a loopback receiver that
// takes kernel receive timestamps, and reports how well the sends keep to
// the 400 ms grid: the drift (slope of the offsets, ms per 1000 units), the
// jitter (99th percentile of the offsets around that slope) and the CPU time
// the player used per minute of playout.
//
//   bench_PlayoutBench [--units N] [--player PATH] [--verbose]
//
// Goals: drift at most 1 ms per 1000 units, jitter p99 at most 0.1 ms, at
// most 0.5% of one core (300 ms of CPU per minute).

#include "support/Recording.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double kPeriodMs = 400.0;

// User plus system time of a process, in milliseconds.
double CpuMs(pid_t aiPid)
{
    std::ifstream lStat("/proc/" + std::to_string(aiPid) + "/stat");
    std::string lText((std::istreambuf_iterator<char>(lStat)), std::istreambuf_iterator<char>());
    size_t liuEnd = lText.rfind(')');
    if (liuEnd == std::string::npos) {
        return 0;
    }
    // Fields after the command name: state is field 3; utime 14, stime 15.
    std::vector<std::string> lFields;
    size_t liuAt = liuEnd + 2;
    while (liuAt < lText.size()) {
        size_t liuNext = lText.find(' ', liuAt);
        lFields.push_back(lText.substr(liuAt, liuNext - liuAt));
        if (liuNext == std::string::npos) break;
        liuAt = liuNext + 1;
    }
    if (lFields.size() < 13) {
        return 0;
    }
    double ldTicks = std::atof(lFields[11].c_str()) + std::atof(lFields[12].c_str());
    return ldTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> aValues, double adFraction)
{
    std::sort(aValues.begin(), aValues.end());
    size_t liuIndex = static_cast<size_t>(std::ceil(adFraction * static_cast<double>(aValues.size()))) - 1;
    return aValues[std::min(liuIndex, aValues.size() - 1)];
}

} // namespace

int main(int argc, char* argv[])
{
    uint32_t liuUnits = 300;
    bool lbVerbose = false;
    std::string lPlayer = std::string(TEST_BIN_DIR) + "/mdiplayer";
    for (int i = 1; i < argc; ++i) {
        std::string lArgument = argv[i];
        if (lArgument == "--verbose") {
            lbVerbose = true;
        } else if (lArgument == "--units" && i + 1 < argc) {
            liuUnits = static_cast<uint32_t>(std::max(10, std::atoi(argv[++i])));
        } else if (lArgument == "--player" && i + 1 < argc) {
            lPlayer = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--units N] [--player PATH] [--verbose]\n", argv[0]);
            return 2;
        }
    }

    char lszDir[] = "/tmp/playoutbench-XXXXXX";
    if (mkdtemp(lszDir) == nullptr || chdir(lszDir) != 0) {
        std::perror("temporary directory");
        return 1;
    }
    // 30 units of one PFT fragment each, identities 0, 1, 2, played in a loop.
    if (!WriteRecording("bench.mdi", MakeMdiUnits(30, 0, 0, {}, 1, 400))) {
        std::fprintf(stderr, "cannot write the recording\n");
        return 1;
    }

    int liSocket = socket(AF_INET, SOCK_DGRAM, 0);
    int liOn = 1;
    setsockopt(liSocket, SOL_SOCKET, SO_TIMESTAMPNS, &liOn, sizeof liOn);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t liLength = sizeof lAddress;
    if (bind(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) != 0 ||
        getsockname(liSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength) != 0) {
        std::perror("receiver socket");
        return 1;
    }
    std::ofstream("VANTREL Ondolix.ini") << "[Settings]\nInputFileName=bench.mdi\nDrmOutputAddress=127.0.0.1\n"
                                         << "DrmOutputPort=" << ntohs(lAddress.sin_port) << "\n";

    int lKeys[2];
    if (pipe(lKeys) != 0) {
        return 1;
    }
    pid_t liChild = fork();
    if (liChild == 0) {
        dup2(lKeys[0], STDIN_FILENO);
        int liNull = open("/dev/null", O_WRONLY);
        dup2(liNull, STDOUT_FILENO);
        close(lKeys[1]);
        close(liSocket);
        execl(lPlayer.c_str(), lPlayer.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(lKeys[0]);
    std::printf("playing %u units (%.0f s) with %s\n", liuUnits, liuUnits * kPeriodMs / 1000.0, lPlayer.c_str());
    std::fflush(stdout);

    // Kernel receive time of the first fragment of every unit.
    std::vector<double> lArrivalMs;
    double ldCpuStart = 0;
    double ldCpuEnd = 0;
    int liLastPseq = -1;
    while (lArrivalMs.size() < liuUnits + 1) {
        struct pollfd lPoll = {liSocket, POLLIN, 0};
        if (poll(&lPoll, 1, 5000) <= 0) {
            std::fprintf(stderr, "no datagram for 5 s after %zu units\n", lArrivalMs.size());
            break;
        }
        uint8_t lcData[2048];
        char lcControl[256];
        iovec lVector = {lcData, sizeof lcData};
        msghdr lMessage{};
        lMessage.msg_iov = &lVector;
        lMessage.msg_iovlen = 1;
        lMessage.msg_control = lcControl;
        lMessage.msg_controllen = sizeof lcControl;
        ssize_t liSize = recvmsg(liSocket, &lMessage, 0);
        if (liSize < 8 || lcData[0] != 'P' || lcData[1] != 'F') {
            continue;
        }
        int liPseq = (lcData[2] << 8) | lcData[3];
        if (liPseq == liLastPseq) {
            continue; // a later fragment of the same unit
        }
        liLastPseq = liPseq;
        for (cmsghdr* lpHeader = CMSG_FIRSTHDR(&lMessage); lpHeader != nullptr;
             lpHeader = CMSG_NXTHDR(&lMessage, lpHeader)) {
            if (lpHeader->cmsg_level == SOL_SOCKET && lpHeader->cmsg_type == SCM_TIMESTAMPNS) {
                timespec lStamp;
                std::memcpy(&lStamp, CMSG_DATA(lpHeader), sizeof lStamp);
                lArrivalMs.push_back(static_cast<double>(lStamp.tv_sec) * 1e3 + lStamp.tv_nsec / 1e6);
            }
        }
        if (lArrivalMs.size() == 2) {
            ldCpuStart = CpuMs(liChild);
        }
        ldCpuEnd = CpuMs(liChild);
    }
    (void)!write(lKeys[1], "q", 1);
    int liStatus = 0;
    waitpid(liChild, &liStatus, 0);
    if (lArrivalMs.size() < 12) {
        std::fprintf(stderr, "too few units\n");
        return 1;
    }

    // Unit 0 goes out before the first pause; the grid starts with unit 1.
    std::vector<double> lOffsets;
    const double ldFirst = lArrivalMs[1];
    for (size_t k = 1; k < lArrivalMs.size(); ++k) {
        lOffsets.push_back(lArrivalMs[k] - ldFirst - kPeriodMs * static_cast<double>(k - 1));
    }
    // Least squares line through the offsets.
    const double ldCount = static_cast<double>(lOffsets.size());
    double ldSumX = 0, ldSumY = 0, ldSumXX = 0, ldSumXY = 0;
    for (size_t k = 0; k < lOffsets.size(); ++k) {
        double ldX = static_cast<double>(k);
        ldSumX += ldX;
        ldSumY += lOffsets[k];
        ldSumXX += ldX * ldX;
        ldSumXY += ldX * lOffsets[k];
    }
    double ldSlope = (ldCount * ldSumXY - ldSumX * ldSumY) / (ldCount * ldSumXX - ldSumX * ldSumX);
    double ldIntercept = (ldSumY - ldSlope * ldSumX) / ldCount;
    std::vector<double> lResiduals;
    double ldWorst = 0;
    for (size_t k = 0; k < lOffsets.size(); ++k) {
        double ldResidual = std::fabs(lOffsets[k] - (ldIntercept + ldSlope * static_cast<double>(k)));
        lResiduals.push_back(ldResidual);
        ldWorst = std::max(ldWorst, ldResidual);
    }
    double ldPlayedMinutes = (lArrivalMs.back() - lArrivalMs[1]) / 60000.0;
    double ldCpuPerMinute = (ldCpuEnd - ldCpuStart) / ldPlayedMinutes;

    if (lbVerbose) {
        for (size_t k = 0; k < lOffsets.size(); ++k) {
            std::printf("unit %4zu offset %+9.4f ms residual %8.4f ms\n", k + 1, lOffsets[k], lResiduals[k]);
        }
    }
    std::printf("units received:          %zu\n", lArrivalMs.size());
    std::printf("drift:                   %+.4f ms per 1000 units (goal <= 1)\n", ldSlope * 1000.0);
    std::printf("jitter p50:              %.4f ms\n", Percentile(lResiduals, 0.50));
    std::printf("jitter p99:              %.4f ms (goal <= 0.1)\n", Percentile(lResiduals, 0.99));
    std::printf("jitter max:              %.4f ms\n", ldWorst);
    std::printf("last offset from grid:   %+.4f ms\n", lOffsets.back());
    std::printf("player CPU:              %.1f ms per minute = %.3f%% of one core (goal <= 0.5%%)\n",
                ldCpuPerMinute, ldCpuPerMinute / 600.0);
    std::printf("player exit status:      %d\n", WIFEXITED(liStatus) ? WEXITSTATUS(liStatus) : -1);

    std::remove("bench.mdi");
    std::remove("VANTREL Ondolix.ini");
    std::remove("ERR_SYS.tra");
    chdir("/");
    rmdir(lszDir);
    return 0;
}
