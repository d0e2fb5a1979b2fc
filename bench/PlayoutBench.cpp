// How well the player's sends keep to the 400 ms grid, side by side with
// two anchors that pace the same way:
//   - a plain clock_nanosleep thread (absolute CLOCK_MONOTONIC deadlines,
//     default scheduling and timer slack), sending one datagram per period;
//   - tcpreplay, replaying on lo a capture of the player's datagrams whose
//     timestamps lie exactly on the grid, so its figures are its own.
// Every sender goes to its own loopback port; the figures come from kernel
// receive timestamps (SO_TIMESTAMPNS), taken in the sender's context on lo.
//
//   bench_PlayoutBench [--units N] [--player [NAME=]PATH]... [--load idle|busy|both]
//                      [--runs R] [--no-tcpreplay] [--verbose]
//
// Several --player options play side by side in the same run (for a before
// and after comparison under the same conditions). "busy" runs stress-ng
// --cpu <cores> for the whole run.
//
// Per sender: grid-residual jitter (distance of each arrival from the least
// squares line through the arrivals: p50, p99, max), period p99 (|interval -
// 400 ms|), drift (slope of the offsets from the ideal grid, ms per 1000
// units; by least squares and, robust to a few late units, as the median of
// the pairwise slopes) and CPU time as a share of one core.
//
// Goals for the player: jitter p99 <= 0.1 ms idle and <= 0.5 ms busy, drift
// <= 0.1 ms per 1000 units, CPU <= 0.5% of one core.

#include "support/Recording.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <climits>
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

namespace {

// Both constants state the same period, 400 ms = 400000000 ns: the first serves the analysis, the
// second the anchor's deadlines and the capture's time stamps. Change them together, along with
// the 400 passed to MakeMdiUnits in RunOnce.
constexpr double kPeriodMs = 400.0;
constexpr long kPeriodNs = 400000000L;

// ReplayCapture sends this struct through a pipe as raw bytes, so it must stay trivially copyable:
// no strings, vectors or pointers.
struct Figures {
    size_t miuUnits = 0;
    double mdP50 = 0, mdP99 = 0, mdMax = 0;
    double mdPeriodP99 = 0;
    double mdDrift = 0;
    double mdRobustDrift = 0;
    double mdCpuPercent = -1; // < 0: not measured
};

// User plus system time of a process, in milliseconds.
double CpuMs(pid_t aiPid)
{
    // A process that is gone and already waited for has no stat file; the text is then empty and
    // the result 0.
    std::ifstream lStat("/proc/" + std::to_string(aiPid) + "/stat");
    std::string lText((std::istreambuf_iterator<char>(lStat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are counted from the last ')' in the text.
    size_t liuEnd = lText.rfind(')');
    if (liuEnd == std::string::npos) {
        return 0;
    }
    // After the command name: state is field 3, utime 14, stime 15.
    std::vector<std::string> lFields;
    // Skips ") ", which makes lFields[0] the state, field 3. Field n is therefore at index n - 3:
    // utime at 11, stime at 12.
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
    // The kernel counts in clock ticks. At 100 ticks a second one tick is 10 ms, so a share of CPU
    // means something only over many units.
    return ldTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Nearest rank on a sorted copy: the smallest value with at least the given fraction of the values
// at or below it. For 299 periods and 0.99, ceil(296.01) = 297, so index 296, the third largest.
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

// Good for durations within the bench. It can't be compared with the arrival times, which the
// kernel stamps from the real-time clock.
double NowMs()
{
    timespec lNow;
    clock_gettime(CLOCK_MONOTONIC, &lNow);
    return static_cast<double>(lNow.tv_sec) * 1e3 + static_cast<double>(lNow.tv_nsec) / 1e6;
}

// Arrival times in ms; the first one is left out (the player sends its first
// unit before its first pause, the grid starts with the second).
Figures Analyse(const std::vector<double>& aArrivals, bool abVerbose, const char* apszName)
{
    Figures lFigures;
    // Too few arrivals for a meaningful line give a row of zeros with 0 units. The limit also
    // leaves at least 11 offsets for the fit below, so its divisor can't be zero.
    if (aArrivals.size() < 12) {
        return lFigures;
    }
    std::vector<double> lOffsets;
    const double ldFirst = aArrivals[1];
    for (size_t k = 1; k < aArrivals.size(); ++k) {
        // How late arrival k is against a grid that starts at arrival 1. Arrival 5 is due 4 * 400
        // = 1600 ms after it; if it comes at 1600.03 ms, the offset is 0.03.
        lOffsets.push_back(aArrivals[k] - ldFirst - kPeriodMs * static_cast<double>(k - 1));
    }
    const double ldCount = static_cast<double>(lOffsets.size());
    double ldSumX = 0, ldSumY = 0, ldSumXX = 0, ldSumXY = 0;
    for (size_t k = 0; k < lOffsets.size(); ++k) {
        double ldX = static_cast<double>(k);
        ldSumX += ldX;
        ldSumY += lOffsets[k];
        ldSumXX += ldX * ldX;
        ldSumXY += ldX * lOffsets[k];
    }
    // Least squares over x = 0, 1, 2 and so on, the unit's place on the grid. The slope is in ms
    // per unit: a sender whose period is 400.001 ms gives 0.001. Taking the line out keeps a
    // steady rate error from counting as jitter.
    const double ldSlope = (ldCount * ldSumXY - ldSumX * ldSumY) / (ldCount * ldSumXX - ldSumX * ldSumX);
    const double ldIntercept = (ldSumY - ldSlope * ldSumX) / ldCount;
    std::vector<double> lResiduals;
    std::vector<double> lPeriods;
    for (size_t k = 0; k < lOffsets.size(); ++k) {
        double ldResidual = std::fabs(lOffsets[k] - (ldIntercept + ldSlope * static_cast<double>(k)));
        lResiduals.push_back(ldResidual);
        lFigures.mdMax = std::max(lFigures.mdMax, ldResidual);
        if (k > 0) {
            // The grid term cancels out between neighbours, so this difference is the interval
            // minus 400 ms: offsets of 0.03 and 0.01 mean an interval of 399.98 ms.
            lPeriods.push_back(std::fabs(lOffsets[k] - lOffsets[k - 1]));
        }
        if (abVerbose) {
            std::printf("%s unit %4zu offset %+9.4f ms residual %8.4f ms\n", apszName, k + 1, lOffsets[k],
                        ldResidual);
        }
    }
    // Counts the first arrival too, although the fit leaves it out: 301 arrivals are shown as 301
    // units but give 300 offsets and 299 periods.
    lFigures.miuUnits = aArrivals.size();
    lFigures.mdP50 = Percentile(lResiduals, 0.50);
    lFigures.mdP99 = Percentile(lResiduals, 0.99);
    lFigures.mdPeriodP99 = Percentile(lPeriods, 0.99);
    lFigures.mdDrift = ldSlope * 1000.0;
    // The median of the pairwise slopes (Theil-Sen): a few late units move
    // it far less than the least squares line, so it shows the grid's own
    // rate where the jitter has outliers.
    std::vector<double> lSlopes;
    // The number of pairs grows with the square of the units: 300 offsets give 300 * 299 / 2 =
    // 44850 slopes, all held in memory for the sort.
    for (size_t i = 0; i < lOffsets.size(); ++i) {
        for (size_t j = i + 1; j < lOffsets.size(); ++j) {
            lSlopes.push_back((lOffsets[j] - lOffsets[i]) / static_cast<double>(j - i));
        }
    }
    lFigures.mdRobustDrift = Percentile(lSlopes, 0.50) * 1000.0;
    return lFigures;
}

// Opens a loopback receiver on a port the kernel picks (the address asks for port 0) and returns
// that port in host byte order. Close-on-exec keeps the socket out of the programs started later.
int BoundUdpSocket(uint16_t* apiuPort)
{
    int liSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int liOn = 1;
    // Switched on before the bind, so the first datagram to arrive already carries a stamp.
    setsockopt(liSocket, SOL_SOCKET, SO_TIMESTAMPNS, &liOn, sizeof liOn);
    // Asks for 4 MB, so datagrams can wait while the bench is busy or not scheduled. The kernel
    // may grant less, up to its own limit.
    int liBuffer = 4 << 20;
    setsockopt(liSocket, SOL_SOCKET, SO_RCVBUF, &liBuffer, sizeof liBuffer);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t liLength = sizeof lAddress;
    if (bind(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) != 0 ||
        getsockname(liSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength) != 0) {
        std::perror("receiver socket");
        std::exit(1);
    }
    *apiuPort = ntohs(lAddress.sin_port);
    return liSocket;
}

// One datagram with its kernel receive time.
struct Datagram {
    // Milliseconds since 1970 on the real-time clock, from the kernel's stamp.
    double mdMs;
    std::vector<uint8_t> mBytes;
};

// A receiving socket that keeps the first datagram of every unit (by the
// PFT Pseq, bytes 2 and 3).
struct Receiver {
    std::string mName;
    int miSocket = -1;
    uint16_t miuPort = 0;
    pid_t miPid = -1; // the sender's process, for its CPU time
    // RunOnce sets this to the units asked for plus one, since Analyse leaves the first arrival
    // out.
    size_t miuWanted = 0;
    // -1 equals no 16-bit Pseq, so the first datagram starts a unit whatever its number. Just the
    // latest number is kept, so the fragments of a unit have to arrive together.
    int miLastPseq = -1;
    std::vector<double> mArrivals;
    std::vector<Datagram> mFirst; // kept for the capture
    bool mbKeep = false;
    // CPU and wall readings are taken in pairs, so that their differences cover the same stretch
    // of time. They stay 0 when miPid isn't set.
    double mdCpuStart = 0, mdCpuEnd = 0, mdWallStart = 0, mdWallEnd = 0;

    bool Done() const { return mArrivals.size() >= miuWanted; }

    // Reads until the socket has nothing more to give; MSG_DONTWAIT makes recvmsg fail then
    // instead of blocking. How late the bench gets here doesn't shift the figures, because the
    // times come from the kernel.
    void Drain()
    {
        for (;;) {
            uint8_t lcData[2048];
            char lcControl[256];
            iovec lVector = {lcData, sizeof lcData};
            msghdr lMessage{};
            lMessage.msg_iov = &lVector;
            lMessage.msg_iovlen = 1;
            lMessage.msg_control = lcControl;
            lMessage.msg_controllen = sizeof lcControl;
            ssize_t liSize = recvmsg(miSocket, &lMessage, MSG_DONTWAIT);
            if (liSize < 0) {
                return;
            }
            // The size is checked before the bytes are looked at. Once the receiver has its units,
            // further datagrams are still read, which empties the queue, but they are dropped
            // here.
            if (liSize < 4 || lcData[0] != 'P' || lcData[1] != 'F' || Done()) {
                continue;
            }
            // High byte first: 0x01 0x2C is 300.
            int liPseq = (lcData[2] << 8) | lcData[3];
            if (liPseq == miLastPseq) {
                continue; // a later fragment of the same unit
            }
            miLastPseq = liPseq;
            for (cmsghdr* lpHeader = CMSG_FIRSTHDR(&lMessage); lpHeader != nullptr;
                 lpHeader = CMSG_NXTHDR(&lMessage, lpHeader)) {
                if (lpHeader->cmsg_level == SOL_SOCKET && lpHeader->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec lStamp;
                    // Copied out because the control data need not be aligned for a timespec.
                    std::memcpy(&lStamp, CMSG_DATA(lpHeader), sizeof lStamp);
                    // A double holds present-day times in ms to about 0.0002 ms, fine enough for
                    // goals of 0.1 ms.
                    double ldMs = static_cast<double>(lStamp.tv_sec) * 1e3 + lStamp.tv_nsec / 1e6;
                    mArrivals.push_back(ldMs);
                    if (mbKeep) {
                        mFirst.push_back({ldMs, std::vector<uint8_t>(lcData, lcData + liSize)});
                    }
                }
            }
            // The CPU window opens at the second arrival, so the sender's start-up isn't charged
            // to its pacing.
            if (miPid > 0 && mArrivals.size() == 2) {
                mdCpuStart = CpuMs(miPid);
                mdWallStart = NowMs();
            }
            // Read again at each counted unit, so the window closes at the last one, while the
            // sender is normally still running and its stat file can be read.
            if (miPid > 0) {
                mdCpuEnd = CpuMs(miPid);
                mdWallEnd = NowMs();
            }
        }
    }
};

// Waits until every receiver has its units, or 10 s pass without a datagram.
void ReceiveAll(std::vector<Receiver*> aReceivers)
{
    for (;;) {
        // Built anew each round from the receivers still short of units. A finished one would
        // otherwise wake poll with datagrams nobody needs.
        std::vector<pollfd> lPolls;
        for (Receiver* lpReceiver : aReceivers) {
            if (!lpReceiver->Done()) {
                lPolls.push_back({lpReceiver->miSocket, POLLIN, 0});
            }
        }
        if (lPolls.empty()) {
            return;
        }
        // The 10 s start again at each round, so a silent sender is reported once the other
        // receivers are done or silent as well. An error from poll ends the wait the same way.
        if (poll(lPolls.data(), lPolls.size(), 10000) <= 0) {
            for (Receiver* lpReceiver : aReceivers) {
                if (!lpReceiver->Done()) {
                    std::fprintf(stderr, "%s: no datagram for 10 s after %zu units\n", lpReceiver->mName.c_str(),
                                 lpReceiver->mArrivals.size());
                }
            }
            return;
        }
        for (Receiver* lpReceiver : aReceivers) {
            lpReceiver->Drain();
        }
    }
}

// The anchor: a process whose one thread sleeps to absolute deadlines and
// sends a small PF-marked datagram at each.
pid_t StartNanosleepAnchor(uint16_t aiuPort, size_t aiuUnits)
{
    // The parent returns here with the child's pid, or -1 if the fork failed; Drain and StopChild
    // both pass over a pid that isn't positive.
    pid_t liPid = fork();
    if (liPid != 0) {
        return liPid;
    }
    int liSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in lTo{};
    lTo.sin_family = AF_INET;
    lTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lTo.sin_port = htons(aiuPort);
    // Marked 'P', 'F' and numbered in bytes 2 and 3, since Drain accepts nothing else and takes a
    // new number as a new unit.
    uint8_t lcData[64] = {'P', 'F'};
    timespec lNext;
    clock_gettime(CLOCK_MONOTONIC, &lNext);
    // Sends more than the receiver waits for: with 300 units it wants 301 and 305 are sent. The
    // process is thus still there when its CPU time is read at the last wanted unit.
    for (size_t k = 0; k < aiuUnits + 5; ++k) {
        lcData[2] = static_cast<uint8_t>(k >> 8);
        lcData[3] = static_cast<uint8_t>(k);
        sendto(liSocket, lcData, sizeof lcData, 0, reinterpret_cast<sockaddr*>(&lTo), sizeof lTo);
        // The next deadline comes from the previous one, not from the current time, so a late
        // wake-up delays one datagram and doesn't push back those after it.
        lNext.tv_nsec += kPeriodNs;
        while (lNext.tv_nsec >= 1000000000L) {
            lNext.tv_nsec -= 1000000000L;
            ++lNext.tv_sec;
        }
        // The deadline is absolute, so after a signal the same call can simply be repeated.
        // clock_nanosleep returns its error instead of setting errno.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &lNext, nullptr) == EINTR) {
        }
    }
    // _exit skips the exit handlers and leaves the stdio buffers inherited from the bench
    // unwritten; exit would print their text a second time.
    _exit(0);
}

// Network byte order, for the frame's headers. The capture's own headers use Put32Le.
void Put16(std::vector<uint8_t>& aOut, uint16_t aiuValue)
{
    aOut.push_back(static_cast<uint8_t>(aiuValue >> 8));
    aOut.push_back(static_cast<uint8_t>(aiuValue));
}

// Writes the bytes one by one, so the file is the same whatever the host's byte order. A pcap
// reader tells the order from the first word.
void Put32Le(FILE* apFile, uint32_t aiuValue)
{
    uint8_t lc[4] = {static_cast<uint8_t>(aiuValue), static_cast<uint8_t>(aiuValue >> 8),
                     static_cast<uint8_t>(aiuValue >> 16), static_cast<uint8_t>(aiuValue >> 24)};
    std::fwrite(lc, 1, 4, apFile);
}

// A pcap file of the datagrams as Ethernet frames on lo (zero addresses)
// to 127.0.0.1:aiuPort, the k-th at k periods exactly.
bool WriteGridCapture(const char* apszPath, const std::vector<Datagram>& aDatagrams, uint16_t aiuPort)
{
    FILE* lpFile = std::fopen(apszPath, "wb");
    if (lpFile == nullptr) {
        return false;
    }
    Put32Le(lpFile, 0xa1b2c3d4);
    // Two 16-bit fields written as one word: the bytes are 02 00 04 00, major 2 and then minor 4.
    Put32Le(lpFile, 2 | (4u << 16)); // version 2.4
    Put32Le(lpFile, 0);
    Put32Le(lpFile, 0);
    Put32Le(lpFile, 65535);
    Put32Le(lpFile, 1); // Ethernet
    // The stamps run 1.0 s, 1.4 s, 1.8 s and so on. The start is arbitrary, as the replay is paced
    // by the differences. Whole microseconds keep the grid free of rounding.
    uint64_t liuMicros = 1000000;
    for (const Datagram& lDatagram : aDatagrams) {
        // Two zero MAC addresses of 6 bytes each; with the type 0x0800 (IPv4) the Ethernet header
        // is 14 bytes long.
        std::vector<uint8_t> lFrame(12, 0);
        Put16(lFrame, 0x0800);
        const size_t liuIpStart = lFrame.size();
        const uint16_t liuIpLength = static_cast<uint16_t>(20 + 8 + lDatagram.mBytes.size());
        // Version 4 and a header of 5 words, 20 bytes, the same length the checksum loop below
        // covers.
        lFrame.push_back(0x45);
        lFrame.push_back(0);
        Put16(lFrame, liuIpLength);
        Put16(lFrame, 0);
        Put16(lFrame, 0x4000); // don't fragment
        lFrame.push_back(64);
        lFrame.push_back(17);
        Put16(lFrame, 0); // checksum, below
        for (int i = 0; i < 2; ++i) {
            lFrame.insert(lFrame.end(), {127, 0, 0, 1});
        }
        // The IPv4 header checksum: add the ten 16-bit words with the checksum field still zero,
        // fold the carries back in, invert. For a 64-byte datagram (total length 92) the sum is
        // 0x1C36F, folded 0xC370, stored 0x3C8F.
        uint32_t liuSum = 0;
        for (size_t i = 0; i < 20; i += 2) {
            liuSum += static_cast<uint32_t>(lFrame[liuIpStart + i] << 8 | lFrame[liuIpStart + i + 1]);
        }
        while (liuSum >> 16) {
            liuSum = (liuSum & 0xFFFF) + (liuSum >> 16);
        }
        lFrame[liuIpStart + 10] = static_cast<uint8_t>(~liuSum >> 8);
        lFrame[liuIpStart + 11] = static_cast<uint8_t>(~liuSum);
        Put16(lFrame, 40000);
        Put16(lFrame, aiuPort);
        Put16(lFrame, static_cast<uint16_t>(8 + lDatagram.mBytes.size()));
        Put16(lFrame, 0); // no UDP checksum
        lFrame.insert(lFrame.end(), lDatagram.mBytes.begin(), lDatagram.mBytes.end());
        Put32Le(lpFile, static_cast<uint32_t>(liuMicros / 1000000));
        Put32Le(lpFile, static_cast<uint32_t>(liuMicros % 1000000));
        // The captured length and then the original length, equal because no frame is cut short.
        Put32Le(lpFile, static_cast<uint32_t>(lFrame.size()));
        Put32Le(lpFile, static_cast<uint32_t>(lFrame.size()));
        std::fwrite(lFrame.data(), 1, lFrame.size(), lpFile);
        liuMicros += static_cast<uint64_t>(kPeriodNs / 1000);
    }
    // Buffered bytes may reach the file only in fclose, so its result decides whether the capture
    // counts as written.
    return std::fclose(lpFile) == 0;
}

// Asks the shell, which searches PATH as execlp will later. The name goes into the command
// unquoted, so pass plain program names.
bool HaveProgram(const char* apszName)
{
    std::string lCommand = std::string("command -v ") + apszName + " >/dev/null 2>&1";
    return std::system(lCommand.c_str()) == 0;
}

pid_t StartStress()
{
    pid_t liPid = fork();
    if (liPid == 0) {
        int liNull = open("/dev/null", O_WRONLY);
        dup2(liNull, STDOUT_FILENO);
        dup2(liNull, STDERR_FILENO);
        std::string lCores = std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
        // One worker per online core. stress-ng ends by itself after 3600 s if the bench doesn't
        // get to stop it, so a busy run, replay included, has to fit in that hour.
        execlp("stress-ng", "stress-ng", "--cpu", lCores.c_str(), "--timeout", "3600",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    return liPid;
}

void StopChild(pid_t aiPid, int aiSignal)
{
    // The check matters: RunOnce passes -1 when there is no load, and kill(-1) would signal every
    // process the user may signal. The wait then collects the child, so no zombie is left.
    if (aiPid > 0) {
        kill(aiPid, aiSignal);
        waitpid(aiPid, nullptr, 0);
    }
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
    // The child flushes stdout before it ends, so text still buffered here would otherwise come
    // out twice.
    std::fflush(stdout);
    pid_t liChild = fork();
    if (liChild == 0) {
        close(lPipe[0]);
        Figures lFigures;
        lFigures.miuUnits = 0;
        // Needs privileges. It is done in a child because it moves the calling process, and the
        // bench must stay in its own network. On failure the child ends without writing, and the
        // parent reads nothing and returns false.
        if (unshare(CLONE_NEWNET) != 0) {
            std::perror("tcpreplay anchor: unshare -n");
            _exit(1);
        }
        // The loopback device of a new namespace starts out down. The socket is just a handle for
        // the ioctl.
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
            // These files show the settings of the calling process's network namespace, so the
            // host's own loopback keeps its values.
            const std::string lPath = std::string("/proc/sys/net/ipv4/conf/lo/") + lpszKnob;
            if (FILE* lpFile = std::fopen(lPath.c_str(), "w")) {
                std::fputs("1\n", lpFile);
                std::fclose(lpFile);
            }
        }
        Receiver lReplay;
        lReplay.mName = "tcpreplay";
        // Must come after unshare, so that the socket belongs to the new namespace, and before the
        // capture is written, because the frames carry its port.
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
        // wait4 gives the CPU time of this one child, so the receiver needs no miPid. The share
        // covers tcpreplay's whole life, start-up included, unlike the windows taken in Drain.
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
        // The struct is far below the size up to which a pipe write goes through in one piece, so
        // the parent's single read gets all of it.
        _exit(write(lPipe[1], &lFigures, sizeof lFigures) == sizeof lFigures ? 0 : 1);
    }
    // Without this the parent would hold a write end itself, and the read would block for good if
    // the child ended without writing.
    close(lPipe[1]);
    bool lbGot = read(lPipe[0], apFigures, sizeof *apFigures) == sizeof *apFigures;
    close(lPipe[0]);
    int liStatus = 0;
    waitpid(liChild, &liStatus, 0);
    return lbGot;
}

struct PlayerRun {
    std::string mName;
    std::string mPath;
    std::string mDir;
    pid_t miPid = -1;
    // The write end of the pipe that is the player's standard input.
    int miKeys = -1;
    Receiver mReceiver;
};

void PrintRow(const char* apszName, const Figures& aFigures)
{
    // The dash stays for a share that wasn't measured, marked by a negative value. The column
    // widths have to match the heading printed in RunOnce.
    char lszCpu[32] = "-";
    if (aFigures.mdCpuPercent >= 0) {
        std::snprintf(lszCpu, sizeof lszCpu, "%.3f", aFigures.mdCpuPercent);
    }
    std::printf("  %-24s %6zu %8.4f %8.4f %8.4f %10.4f %+11.4f %+10.4f %9s\n", apszName, aFigures.miuUnits,
                aFigures.mdP50, aFigures.mdP99, aFigures.mdMax, aFigures.mdPeriodP99, aFigures.mdDrift,
                aFigures.mdRobustDrift, lszCpu);
}

double LoadAverage()
{
    double ldLoad = 0;
    // The first number is the one-minute average. An unreadable file counts as 0.
    if (FILE* lpFile = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(lpFile, "%lf", &ldLoad) != 1) {
            ldLoad = 0;
        }
        std::fclose(lpFile);
    }
    return ldLoad;
}

// Jiffies of all CPUs from /proc/stat: total, idle, steal.
struct CpuTimes {
    double mdTotal = 0, mdIdle = 0, mdSteal = 0;
};

CpuTimes ReadCpuTimes()
{
    CpuTimes lTimes;
    std::ifstream lStat("/proc/stat");
    std::string lName;
    lStat >> lName;
    double ldValue = 0;
    // The line of all CPUs: user, nice, system, idle, iowait, irq, softirq, steal. The guest
    // columns after these are left out because user and nice already contain them.
    for (int i = 0; i < 8 && lStat >> ldValue; ++i) {
        lTimes.mdTotal += ldValue;
        if (i == 3 || i == 4) {
            lTimes.mdIdle += ldValue; // idle, iowait
        } else if (i == 7) {
            lTimes.mdSteal += ldValue;
        }
    }
    return lTimes;
}

void RunOnce(const std::vector<std::pair<std::string, std::string>>& aPlayers, size_t aiuUnits, bool abBusy,
             bool abTcpreplay, bool abVerbose)
{
    // Read before the load starts, so the figure shows what the machine was already doing.
    const double ldLoad = LoadAverage();
    const CpuTimes lCpuStart = ReadCpuTimes();
    pid_t liStress = abBusy ? StartStress() : -1;
    if (abBusy) {
        sleep(2); // let the load settle in
    }
    // Sized once and not resized later: ReceiveAll gets pointers to the receivers inside these
    // elements.
    std::vector<PlayerRun> lPlayers(aPlayers.size());
    for (size_t i = 0; i < aPlayers.size(); ++i) {
        PlayerRun& lRun = lPlayers[i];
        lRun.mName = "player " + aPlayers[i].first;
        lRun.mPath = aPlayers[i].second;
        char lszDir[] = "/tmp/playoutbench-XXXXXX";
        if (mkdtemp(lszDir) == nullptr) {
            std::perror("temporary directory");
            std::exit(1);
        }
        lRun.mDir = lszDir;
        // 30 units of one PFT fragment each, identities 0, 1, 2, in a loop.
        if (!WriteRecording(lRun.mDir + "/bench.mdi", MakeMdiUnits(30, 0, 0, {}, 1, 400))) {
            std::fprintf(stderr, "cannot write the recording\n");
            std::exit(1);
        }
        lRun.mReceiver.mName = lRun.mName;
        lRun.mReceiver.miSocket = BoundUdpSocket(&lRun.mReceiver.miuPort);
        // One more than asked for: 300 units take 301 arrivals, of which Analyse drops the first.
        lRun.mReceiver.miuWanted = aiuUnits + 1;
        // The first player's datagrams alone are kept; they become the capture for tcpreplay.
        lRun.mReceiver.mbKeep = i == 0;
        // The port is known only now that the socket is bound. The temporary stream closes at the
        // end of the statement, so the settings are written out before the player starts.
        std::ofstream(lRun.mDir + "/VANTREL Ondolix.ini")
            << "[Settings]\nInputFileName=bench.mdi\nDrmOutputAddress=127.0.0.1\n"
            << "DrmOutputPort=" << lRun.mReceiver.miuPort << "\n";
    }
    // A second loop, so that every directory and socket is ready first and the players start close
    // together.
    for (PlayerRun& lRun : lPlayers) {
        int lKeys[2];
        // Close-on-exec keeps the pipe ends of one player out of the next. The copy dup2 makes as
        // standard input doesn't have the flag and stays open.
        if (pipe2(lKeys, O_CLOEXEC) != 0) {
            std::exit(1);
        }
        pid_t liChild = fork();
        if (liChild == 0) {
            // The player's path must be absolute to be found after this; main resolves it with
            // realpath beforehand.
            if (chdir(lRun.mDir.c_str()) != 0) {
                _exit(127);
            }
            dup2(lKeys[0], STDIN_FILENO);
            int liNull = open("/dev/null", O_WRONLY);
            dup2(liNull, STDOUT_FILENO);
            execl(lRun.mPath.c_str(), lRun.mPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(lKeys[0]);
        lRun.miPid = liChild;
        lRun.miKeys = lKeys[1];
        // exec keeps the pid, so the CPU time read for it is the player's.
        lRun.mReceiver.miPid = liChild;
    }
    Receiver lAnchor;
    lAnchor.mName = "clock_nanosleep thread";
    lAnchor.miSocket = BoundUdpSocket(&lAnchor.miuPort);
    lAnchor.miuWanted = aiuUnits + 1;
    lAnchor.miPid = StartNanosleepAnchor(lAnchor.miuPort, aiuUnits);

    std::vector<Receiver*> lReceivers;
    for (PlayerRun& lRun : lPlayers) {
        lReceivers.push_back(&lRun.mReceiver);
    }
    lReceivers.push_back(&lAnchor);
    ReceiveAll(lReceivers);

    std::vector<std::pair<std::string, Figures>> lRows;
    for (PlayerRun& lRun : lPlayers) {
        (void)!write(lRun.miKeys, "q", 1);
        int liStatus = 0;
        // No time limit: the run goes on when the player has ended after the 'q' on its standard
        // input.
        waitpid(lRun.miPid, &liStatus, 0);
        close(lRun.miKeys);
        if (!WIFEXITED(liStatus) || WEXITSTATUS(liStatus) != 0) {
            std::fprintf(stderr, "%s ended with status %d\n", lRun.mName.c_str(), liStatus);
        }
        Figures lFigures = Analyse(lRun.mReceiver.mArrivals, abVerbose, lRun.mName.c_str());
        const Receiver& lReceiver = lRun.mReceiver;
        // Without arrivals both readings are 0 and the share stays unmeasured. Otherwise 300 ms of
        // CPU time over 120000 ms, for example, give 0.25 %.
        if (lReceiver.mdWallEnd > lReceiver.mdWallStart) {
            lFigures.mdCpuPercent =
                100.0 * (lReceiver.mdCpuEnd - lReceiver.mdCpuStart) / (lReceiver.mdWallEnd - lReceiver.mdWallStart);
        }
        lRows.emplace_back(lRun.mName, lFigures);
    }
    // The anchor may have finished by now; its pid stays reserved until StopChild waits for it, so
    // the signal can't hit another process.
    StopChild(lAnchor.miPid, SIGKILL);
    {
        Figures lFigures = Analyse(lAnchor.mArrivals, abVerbose, "nanosleep");
        if (lAnchor.mdWallEnd > lAnchor.mdWallStart) {
            lFigures.mdCpuPercent =
                100.0 * (lAnchor.mdCpuEnd - lAnchor.mdCpuStart) / (lAnchor.mdWallEnd - lAnchor.mdWallStart);
        }
        lRows.emplace_back(lAnchor.mName, lFigures);
    }

    // The replay runs after the other senders have ended, so it doesn't disturb them, but before
    // the load is stopped, so that a busy run is busy for it too.
    if (abTcpreplay && !lPlayers.empty() && !lPlayers[0].mReceiver.mFirst.empty()) {
        Figures lFigures;
        if (ReplayCapture(lPlayers[0].mReceiver.mFirst, lPlayers[0].mDir + "/grid.pcap", abVerbose, &lFigures)) {
            lRows.emplace_back("tcpreplay (capture on lo)", lFigures);
        }
    }
    StopChild(liStress, SIGTERM);

    const CpuTimes lCpuEnd = ReadCpuTimes();
    // At least 1, so that unreadable counters don't lead to a division by zero.
    const double ldJiffies = std::max(1.0, lCpuEnd.mdTotal - lCpuStart.mdTotal);
    std::printf("\n%s, load average %.2f at start and %.2f at the end, CPUs %.0f%% idle and %.0f%% stolen by "
                "the host, %zu units of 400 ms\n",
                abBusy ? "every core busy (stress-ng --cpu N)" : "idle", ldLoad, LoadAverage(),
                100.0 * (lCpuEnd.mdIdle - lCpuStart.mdIdle) / ldJiffies,
                100.0 * (lCpuEnd.mdSteal - lCpuStart.mdSteal) / ldJiffies, aiuUnits);
    std::printf("  %-24s %6s %8s %8s %8s %10s %11s %10s %9s\n", "sender", "units", "p50 ms", "p99 ms", "max ms",
                "period p99", "drift/1000", "(median)", "CPU %core");
    for (const auto& lRow : lRows) {
        PrintRow(lRow.first.c_str(), lRow.second);
    }
    std::fflush(stdout);

    for (PlayerRun& lRun : lPlayers) {
        close(lRun.mReceiver.miSocket);
        // rmdir removes empty directories only, so the files go first; one that doesn't exist is
        // passed over.
        for (const char* lpszFile : {"/bench.mdi", "/VANTREL Ondolix.ini", "/ERR_SYS.tra"}) {
            std::remove((lRun.mDir + lpszFile).c_str());
        }
        rmdir(lRun.mDir.c_str());
    }
    close(lAnchor.miSocket);
}

} // namespace

int main(int argc, char* argv[])
{
    size_t liuUnits = 300;
    int liRuns = 1;
    bool lbVerbose = false;
    bool lbTcpreplay = true;
    std::string lLoad = "idle";
    std::vector<std::pair<std::string, std::string>> lPlayers;
    for (int i = 1; i < argc; ++i) {
        std::string lArgument = argv[i];
        if (lArgument == "--verbose") {
            lbVerbose = true;
        } else if (lArgument == "--no-tcpreplay") {
            lbTcpreplay = false;
        } else if (lArgument == "--units" && i + 1 < argc) {
            // At least 20, also for text that isn't a number, where atoi gives 0. That makes 21
            // arrivals, above the 12 Analyse asks for. An option without its value ends up at the
            // usage text.
            liuUnits = static_cast<size_t>(std::max(20, std::atoi(argv[++i])));
        } else if (lArgument == "--runs" && i + 1 < argc) {
            liRuns = std::max(1, std::atoi(argv[++i]));
        } else if (lArgument == "--load" && i + 1 < argc) {
            lLoad = argv[++i];
        } else if (lArgument == "--player" && i + 1 < argc) {
            std::string lValue = argv[++i];
            // Split at the first '=': "old=/opt/a" is the player "old". A path that contains '='
            // therefore needs a name in front. Unnamed players get their place in the list,
            // counted from 1.
            size_t liuEquals = lValue.find('=');
            if (liuEquals == std::string::npos) {
                lPlayers.emplace_back(std::to_string(lPlayers.size() + 1), lValue);
            } else {
                lPlayers.emplace_back(lValue.substr(0, liuEquals), lValue.substr(liuEquals + 1));
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--units N] [--player [NAME=]PATH]... [--load idle|busy|both] [--runs R] "
                         "[--no-tcpreplay] [--verbose]\n",
                         argv[0]);
            return 2;
        }
    }
    if (lPlayers.empty()) {
        lPlayers.emplace_back("mdiplayer", std::string(TEST_BIN_DIR) + "/mdiplayer");
    }
    // Each player runs in a directory of its own.
    for (auto& lPlayer : lPlayers) {
        char lszPath[PATH_MAX];
        // Also fails for a file that doesn't exist, so a mistyped path is reported before anything
        // is started.
        if (realpath(lPlayer.second.c_str(), lszPath) == nullptr) {
            std::fprintf(stderr, "%s: %s\n", lPlayer.second.c_str(), std::strerror(errno));
            return 1;
        }
        lPlayer.second = lszPath;
    }
    if (lLoad != "idle" && lLoad != "busy" && lLoad != "both") {
        std::fprintf(stderr, "--load takes idle, busy or both\n");
        return 2;
    }
    const bool lbWantBusy = lLoad != "idle";
    // Without stress-ng a busy run can't be made, so the bench stops; without tcpreplay it just
    // loses one row.
    if (lbWantBusy && !HaveProgram("stress-ng")) {
        std::fprintf(stderr, "stress-ng is missing (apt-get install stress-ng)\n");
        return 1;
    }
    if (lbTcpreplay && !HaveProgram("tcpreplay")) {
        std::printf("tcpreplay is missing (apt-get install tcpreplay): its anchor is left out\n");
        lbTcpreplay = false;
    }
    std::printf("%ld cores; goals for the player: p99 <= 0.1 ms idle, <= 0.5 ms busy; drift <= 0.1 ms per 1000 "
                "units; CPU <= 0.5%% of a core\n",
                sysconf(_SC_NPROCESSORS_ONLN));
    // With "both", each round is one idle and then one busy run. At 300 units a run takes about 2
    // minutes, and about as long again for the replay.
    for (int liRun = 0; liRun < liRuns; ++liRun) {
        if (lLoad != "busy") {
            RunOnce(lPlayers, liuUnits, false, lbTcpreplay, lbVerbose);
        }
        if (lbWantBusy) {
            RunOnce(lPlayers, liuUnits, true, lbTcpreplay, lbVerbose);
        }
    }
    return 0;
}
