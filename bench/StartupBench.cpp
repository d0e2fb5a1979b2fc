// Time from exec to the first datagram: mdiplayer with its default settings
// against a plain C sender (bench_startup_sender) that reads the same
// settings file and sends one datagram. Both run in a temporary directory
// holding the settings file and a short recording, and send to a socket of
// this program on 127.0.0.1; the clock runs from just before posix_spawn to
// the datagram's arrival. Each program runs --runs times (default 30); the
// table gives the minimum, median and 90th percentile.
//
//   bench_StartupBench [--runs N]
//
// Goal: the player's median within 1.5x of the plain sender's.

#include "support/Recording.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from spawn to the first datagram at aiSocket; negative when
// none came within 5 s.
double OneRun(const std::string& aProgram, const std::string& aDirectory, int aiSocket)
{
    std::vector<char*> lArgv = {const_cast<char*>(aProgram.c_str()), nullptr};
    int lInput[2];
    if (pipe(lInput) != 0)
        return -1;
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_addchdir_np(&lActions, aDirectory.c_str());
    // The player reads keys: an input that stays open and silent.
    posix_spawn_file_actions_adddup2(&lActions, lInput[0], 0);
    posix_spawn_file_actions_addclose(&lActions, lInput[1]);
    posix_spawn_file_actions_addopen(&lActions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&lActions, 2, "/dev/null", O_WRONLY, 0);
    const auto lStart = Clock::now();
    pid_t liPid = -1;
    const int liSpawn = posix_spawn(&liPid, lArgv[0], &lActions, nullptr, lArgv.data(), environ);
    posix_spawn_file_actions_destroy(&lActions);
    close(lInput[0]);
    if (liSpawn != 0) {
        close(lInput[1]);
        return -1;
    }
    double ldMs = -1;
    pollfd lPoll{aiSocket, POLLIN, 0};
    if (poll(&lPoll, 1, 5000) == 1) {
        ldMs = std::chrono::duration<double, std::milli>(Clock::now() - lStart).count();
    }
    kill(liPid, SIGTERM);
    int liStatus = 0;
    waitpid(liPid, &liStatus, 0);
    close(lInput[1]);
    // Whatever else it sent is not this run's.
    char lcBuffer[2048];
    while (recv(aiSocket, lcBuffer, sizeof lcBuffer, MSG_DONTWAIT) >= 0) {
    }
    return ldMs;
}

void Row(const char* apszName, std::vector<double> aTimes, double adAnchorMedian)
{
    std::sort(aTimes.begin(), aTimes.end());
    const double ldMedian = aTimes[aTimes.size() / 2];
    std::printf("%-28s %8.2f %8.2f %8.2f ms", apszName, aTimes.front(), ldMedian,
                aTimes[std::min(aTimes.size() - 1, aTimes.size() * 9 / 10)]);
    if (adAnchorMedian > 0)
        std::printf("   %.2fx the plain sender", ldMedian / adAnchorMedian);
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    int liRuns = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            liRuns = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
            return 2;
        }
    }
    char lszDir[] = "/tmp/startup-bench-XXXXXX";
    if (mkdtemp(lszDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string lDir = lszDir;
    const int liSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t liLength = sizeof lAddress;
    if (bind(liSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) != 0 ||
        getsockname(liSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength) != 0) {
        std::perror("socket");
        return 1;
    }
    const int liPort = ntohs(lAddress.sin_port);
    std::ofstream(lDir + "/VANTREL Ondolix.ini") << "[Settings]\nInputFileName=rec.mdi\nDrmOutputAddress=127.0.0.1\n"
                                                    "DrmOutputPort="
                                                 << liPort << "\n";
    if (!WriteRecording(lDir + "/rec.mdi", MakeMdiUnits(6, 0, 0, {}, 1, 2200))) {
        std::fprintf(stderr, "writing the recording failed\n");
        return 1;
    }
    const std::string lBin = TEST_BIN_DIR;
    const std::string lPlayer = lBin + "/mdiplayer";
    const std::string lPlain = lBin + "/bench_startup_sender";
    std::vector<double> lPlayerTimes;
    std::vector<double> lPlainTimes;
    // Interleaved, so a busy moment of the machine hits both alike.
    for (int i = 0; i < liRuns; ++i) {
        const double ldPlain = OneRun(lPlain, lDir, liSocket);
        const double ldPlayer = OneRun(lPlayer, lDir, liSocket);
        if (ldPlain < 0 || ldPlayer < 0) {
            std::fprintf(stderr, "run %d: no datagram (%s)\n", i, ldPlain < 0 ? "plain sender" : "mdiplayer");
            return 1;
        }
        lPlainTimes.push_back(ldPlain);
        lPlayerTimes.push_back(ldPlayer);
    }
    std::printf("exec to first datagram on 127.0.0.1, %d runs each\n", liRuns);
    std::printf("%-28s %8s %8s %8s\n", "", "min", "median", "p90");
    std::vector<double> lSorted = lPlainTimes;
    std::sort(lSorted.begin(), lSorted.end());
    Row("plain C sender", lPlainTimes, 0);
    Row("mdiplayer", lPlayerTimes, lSorted[lSorted.size() / 2]);
    std::error_code lError;
    std::filesystem::remove_all(lDir, lError);
    return 0;
}
