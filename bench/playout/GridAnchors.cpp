#include "playout/GridAnchors.h"

#include "playout/GridCapture.h"
#include "playout/MachineLoad.h"

#include <algorithm>
#include <cerrno>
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
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
namespace playoutbench {

// The anchor: a process whose one thread sleeps to absolute deadlines and
// sends a small PF-marked datagram at each.
pid_t StartNanosleepAnchor(uint16_t aiuPort, size_t aiuUnits)
{
    pid_t liPid = fork();
    if (liPid != 0) {
        return liPid;
    }
    int liSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in lTo{};
    lTo.sin_family = AF_INET;
    lTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lTo.sin_port = htons(aiuPort);
    uint8_t lcData[64] = {'P', 'F'};
    timespec lNext;
    clock_gettime(CLOCK_MONOTONIC, &lNext);
    for (size_t k = 0; k < aiuUnits + 5; ++k) {
        lcData[2] = static_cast<uint8_t>(k >> 8);
        lcData[3] = static_cast<uint8_t>(k);
        sendto(liSocket, lcData, sizeof lcData, 0, reinterpret_cast<sockaddr*>(&lTo), sizeof lTo);
        lNext.tv_nsec += kPeriodNs;
        while (lNext.tv_nsec >= 1000000000L) {
            lNext.tv_nsec -= 1000000000L;
            ++lNext.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &lNext, nullptr) == EINTR) {
        }
    }
    _exit(0);
}

// Replays the datagrams with tcpreplay on the loopback device of a private
// network namespace, where 127.0.0.1 may be routed for frames that come in
// through a packet socket (route_localnet), and nothing can leave the
// machine. The figures come back through a pipe. False when it cannot run.
bool ReplayCapture(const std::vector<Datagram>& aDatagrams, const std::string& aCapture, bool abVerbose,
                   Figures* apFigures)
{
    int lPipe[2];
    if (pipe(lPipe) != 0) {
        return false;
    }
    std::fflush(stdout);
    pid_t liChild = fork();
    if (liChild == 0) {
        close(lPipe[0]);
        Figures lFigures;
        lFigures.miuUnits = 0;
        if (unshare(CLONE_NEWNET) != 0) {
            std::perror("tcpreplay anchor: unshare -n");
            _exit(1);
        }
        int liControl = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq lRequest{};
        std::strcpy(lRequest.ifr_name, "lo");
        lRequest.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
        if (ioctl(liControl, SIOCSIFFLAGS, &lRequest) != 0) {
            std::perror("tcpreplay anchor: lo up");
            _exit(1);
        }
        close(liControl);
        // Frames from a packet socket come in like foreign ones: let lo take
        // a loopback destination and a local source from them.
        for (const char* lpszKnob : {"route_localnet", "accept_local"}) {
            const std::string lPath = std::string("/proc/sys/net/ipv4/conf/lo/") + lpszKnob;
            if (FILE* lpFile = std::fopen(lPath.c_str(), "w")) {
                std::fputs("1\n", lpFile);
                std::fclose(lpFile);
            }
        }
        Receiver lReplay;
        lReplay.mName = "tcpreplay";
        lReplay.miSocket = BoundUdpSocket(&lReplay.miuPort);
        lReplay.miuWanted = aDatagrams.size();
        if (!WriteGridCapture(aCapture.c_str(), aDatagrams, lReplay.miuPort)) {
            _exit(1);
        }
        const double ldStart = NowMs();
        pid_t liReplay = fork();
        if (liReplay == 0) {
            int liNull = open("/dev/null", O_WRONLY);
            dup2(liNull, STDOUT_FILENO);
            dup2(liNull, STDERR_FILENO);
            execlp("tcpreplay", "tcpreplay", "--intf1=lo", aCapture.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ReceiveAll({&lReplay});
        int liStatus = 0;
        rusage lUsage{};
        wait4(liReplay, &liStatus, 0, &lUsage);
        const double ldWall = NowMs() - ldStart;
        std::remove(aCapture.c_str());
        lFigures = Analyse(lReplay.mArrivals, abVerbose, "tcpreplay");
        const double ldCpu = lUsage.ru_utime.tv_sec * 1e3 + lUsage.ru_utime.tv_usec / 1e3 +
                             lUsage.ru_stime.tv_sec * 1e3 + lUsage.ru_stime.tv_usec / 1e3;
        lFigures.mdCpuPercent = 100.0 * ldCpu / ldWall;
        if (!WIFEXITED(liStatus) || WEXITSTATUS(liStatus) != 0) {
            std::fprintf(stderr, "tcpreplay ended with status %d\n", liStatus);
        }
        std::fflush(stdout);
        _exit(write(lPipe[1], &lFigures, sizeof lFigures) == sizeof lFigures ? 0 : 1);
    }
    close(lPipe[1]);
    bool lbGot = read(lPipe[0], apFigures, sizeof *apFigures) == sizeof *apFigures;
    close(lPipe[0]);
    int liStatus = 0;
    waitpid(liChild, &liStatus, 0);
    return lbGot;
}

} // namespace playoutbench
