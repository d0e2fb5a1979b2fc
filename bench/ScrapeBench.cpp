// What scraping the player's /metrics costs its grid: the player plays a
// recording to a loopback port with --http, in runs one after the other
// (two players side by side would share the real-time CPU), alternately
// scraped 100 times a second (or --rate) and not scraped. The figures come
// from kernel receive timestamps (SO_TIMESTAMPNS, taken in the sender's
// context on lo) of the first datagram of each unit: the distance of each
// arrival from the least squares line through them (p50, p99, max), per
// run, and the medians over the runs of each kind.
//
//   bench_ScrapeBench [--units N] [--rounds R] [--rate PER_SECOND] [--player PATH]
//
// Goal: scraping moves the p99 by less than 0.02 ms.

#include "support/HttpGet.h"
#include "support/Recording.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double kPeriodMs = 400.0;

struct Figures {
    size_t miuUnits = 0;
    double mdP50 = 0, mdP99 = 0, mdMax = 0;
};

double Percentile(std::vector<double> aValues, double adFraction)
{
    if (aValues.empty()) {
        return 0;
    }
    std::sort(aValues.begin(), aValues.end());
    size_t liuIndex = static_cast<size_t>(std::ceil(adFraction * double(aValues.size())));
    liuIndex = liuIndex == 0 ? 0 : liuIndex - 1;
    return aValues[std::min(liuIndex, aValues.size() - 1)];
}

// Arrivals in ms; the first is left out (the grid starts with the second).
Figures Analyse(const std::vector<double>& aArrivals)
{
    Figures lFigures;
    if (aArrivals.size() < 12) {
        return lFigures;
    }
    std::vector<double> lOffsets;
    for (size_t k = 1; k < aArrivals.size(); ++k) {
        lOffsets.push_back(aArrivals[k] - aArrivals[1] - kPeriodMs * double(k - 1));
    }
    const double ldN = double(lOffsets.size());
    double ldSx = 0, ldSy = 0, ldSxx = 0, ldSxy = 0;
    for (size_t k = 0; k < lOffsets.size(); ++k) {
        ldSx += double(k);
        ldSy += lOffsets[k];
        ldSxx += double(k) * double(k);
        ldSxy += double(k) * lOffsets[k];
    }
    const double ldSlope = (ldN * ldSxy - ldSx * ldSy) / (ldN * ldSxx - ldSx * ldSx);
    const double ldIntercept = (ldSy - ldSlope * ldSx) / ldN;
    std::vector<double> lResiduals;
    for (size_t k = 0; k < lOffsets.size(); ++k) {
        lResiduals.push_back(std::fabs(lOffsets[k] - (ldIntercept + ldSlope * double(k))));
    }
    lFigures.miuUnits = aArrivals.size();
    lFigures.mdP50 = Percentile(lResiduals, 0.50);
    lFigures.mdP99 = Percentile(lResiduals, 0.99);
    lFigures.mdMax = Percentile(lResiduals, 1.0);
    return lFigures;
}

int BoundUdpSocket(uint16_t* apiuPort)
{
    const int liSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int liOn = 1;
    setsockopt(liSocket, SOL_SOCKET, SO_TIMESTAMPNS, &liOn, sizeof liOn);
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

// The kernel time of the first datagram of each unit (a new PFT Pseq).
struct Receiver {
    int miSocket = -1;
    uint16_t miuPort = 0;
    bool mbAny = false;
    uint16_t miuPseq = 0;
    std::vector<double> mArrivals;

    void Drain()
    {
        for (;;) {
            uint8_t lcData[2048];
            char lcControl[256];
            iovec lVector{lcData, sizeof lcData};
            msghdr lMessage{};
            lMessage.msg_iov = &lVector;
            lMessage.msg_iovlen = 1;
            lMessage.msg_control = lcControl;
            lMessage.msg_controllen = sizeof lcControl;
            const ssize_t liRead = recvmsg(miSocket, &lMessage, MSG_DONTWAIT);
            if (liRead < 4) {
                return;
            }
            double ldMs = 0;
            for (cmsghdr* lpC = CMSG_FIRSTHDR(&lMessage); lpC != nullptr; lpC = CMSG_NXTHDR(&lMessage, lpC)) {
                if (lpC->cmsg_level == SOL_SOCKET && lpC->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec lStamp;
                    std::memcpy(&lStamp, CMSG_DATA(lpC), sizeof lStamp);
                    ldMs = double(lStamp.tv_sec) * 1e3 + double(lStamp.tv_nsec) / 1e6;
                }
            }
            const uint16_t liuPseq = uint16_t((lcData[2] << 8) | lcData[3]);
            if (!mbAny || liuPseq != miuPseq) {
                mArrivals.push_back(ldMs);
                mbAny = true;
                miuPseq = liuPseq;
            }
        }
    }
};

pid_t StartPlayer(const std::string& aPlayer, const std::string& aDir, const std::string& aDuration, int aiHttpPort)
{
    const pid_t liPid = fork();
    if (liPid == 0) {
        if (chdir(aDir.c_str()) != 0) {
            _exit(127);
        }
        const int liNull = open("/dev/null", O_RDWR);
        dup2(liNull, 0);
        dup2(liNull, 1);
        dup2(liNull, 2);
        const std::string lHttp = "127.0.0.1:" + std::to_string(aiHttpPort);
        execl(aPlayer.c_str(), aPlayer.c_str(), "--quiet", "--duration", aDuration.c_str(), "--http", lHttp.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return liPid;
}

struct Run {
    Figures mFigures;
    uint64_t miuScrapes = 0;
    double mdScrapeMs = 0;
};

Run PlayOnce(const std::string& aPlayer, const std::string& aDir, unsigned auUnits, double adRate)
{
    Run lRun;
    Receiver lReceiver;
    lReceiver.miSocket = BoundUdpSocket(&lReceiver.miuPort);
    std::ofstream(aDir + "/VANTREL Ondolix.ini")
        << "[Settings]\nInputFileName=bench.mdi\nDrmOutputAddress=127.0.0.1\nDrmOutputPort=" << lReceiver.miuPort
        << "\n";
    const int liHttp = FreeTcpPort();
    pid_t liPid = StartPlayer(aPlayer, aDir, std::to_string(double(auUnits) * 0.4 + 0.2), liHttp);
    std::atomic<bool> lbStop{false};
    std::atomic<uint64_t> liuScrapes{0};
    std::atomic<uint64_t> liuScrapeMicros{0};
    std::thread lScraper;
    if (adRate > 0) {
        lScraper = std::thread([&] {
            const auto lStep = std::chrono::microseconds(static_cast<int64_t>(1e6 / adRate));
            auto lNext = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (!lbStop) {
                std::this_thread::sleep_until(lNext);
                lNext += lStep;
                const auto lStart = std::chrono::steady_clock::now();
                if (HttpGet(liHttp, "/metrics").miStatus == 200) {
                    ++liuScrapes;
                    liuScrapeMicros += uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                                    std::chrono::steady_clock::now() - lStart)
                                                    .count());
                }
            }
        });
    }
    while (liPid > 0) {
        pollfd lPoll{lReceiver.miSocket, POLLIN, 0};
        poll(&lPoll, 1, 50);
        lReceiver.Drain();
        int liStatus = 0;
        if (waitpid(liPid, &liStatus, WNOHANG) == liPid) {
            liPid = -1;
        }
    }
    lbStop = true;
    if (lScraper.joinable()) {
        lScraper.join();
    }
    lReceiver.Drain();
    close(lReceiver.miSocket);
    lRun.mFigures = Analyse(lReceiver.mArrivals);
    lRun.miuScrapes = liuScrapes.load();
    lRun.mdScrapeMs = lRun.miuScrapes ? double(liuScrapeMicros.load()) / double(lRun.miuScrapes) / 1000.0 : 0.0;
    return lRun;
}

double Median(std::vector<double> aValues)
{
    return Percentile(std::move(aValues), 0.5);
}

} // namespace

int main(int argc, char* argv[])
{
    unsigned luUnits = 75;
    unsigned luRounds = 3;
    double ldRate = 100;
    std::string lPlayer = std::string(TEST_BIN_DIR) + "/mdiplayer";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--units") == 0) {
            luUnits = unsigned(std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            luRounds = unsigned(std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--rate") == 0) {
            ldRate = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--player") == 0) {
            lPlayer = argv[i + 1];
        }
    }
    char lszDir[] = "/tmp/scrape-bench-XXXXXX";
    if (mkdtemp(lszDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string lDir = lszDir;
    if (!WriteRecording(lDir + "/bench.mdi", MakeMdiUnits(30, 0, 0, {}, 1, 400))) {
        std::fprintf(stderr, "cannot write the recording\n");
        return 1;
    }
    std::printf("grid residual of the first datagram of each unit, ms (kernel receive time on lo), %u units a run\n",
                luUnits);
    std::printf("%-5s %-16s %6s %9s %9s %9s %9s\n", "round", "run", "units", "p50", "p99", "max", "scrape");
    std::vector<double> lPlainP99;
    std::vector<double> lScrapedP99;
    for (unsigned r = 0; r < luRounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            // Alternate the order, so a trend of the machine's load hits both.
            const bool lbScraped = (k == 0) == (r % 2 == 1);
            const Run lRun = PlayOnce(lPlayer, lDir, luUnits, lbScraped ? ldRate : 0);
            char lszName[64];
            std::snprintf(lszName, sizeof lszName, lbScraped ? "scraped %.0f/s" : "not scraped", ldRate);
            std::printf("%-5u %-16s %6zu %9.4f %9.4f %9.4f %8.3fms\n", r + 1, lszName, lRun.mFigures.miuUnits,
                        lRun.mFigures.mdP50, lRun.mFigures.mdP99, lRun.mFigures.mdMax, lRun.mdScrapeMs);
            (lbScraped ? lScrapedP99 : lPlainP99).push_back(lRun.mFigures.mdP99);
        }
    }
    const double ldDelta = Median(lScrapedP99) - Median(lPlainP99);
    std::printf("median p99: not scraped %.4f ms, scraped %.4f ms: moved by %+.4f ms (goal: less than 0.02 ms) %s\n",
                Median(lPlainP99), Median(lScrapedP99), ldDelta, std::fabs(ldDelta) < 0.02 ? "met" : "NOT met");
    std::system(("rm -rf '" + lDir + "'").c_str());
    return 0;
}
