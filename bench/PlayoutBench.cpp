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
#include "playout/ChildPrograms.h"
#include "playout/GridAnchors.h"
#include "playout/GridFigures.h"
#include "playout/LoopbackReceiver.h"
#include "playout/MachineLoad.h"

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

using namespace playoutbench;

namespace {

struct PlayerRun {
    std::string mName;
    std::string mPath;
    std::string mDir;
    pid_t miPid = -1;
    // The write end of the pipe that is the player's standard input.
    int miKeys = -1;
    Receiver mReceiver;
};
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
