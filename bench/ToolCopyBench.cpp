// File to file with the tools against cp: mdigen writing a recording of
// about 524 KB (206 default units), dcpcopy copying it into a new
// recording, and cp copying the same file. Each runs --runs times (default
// 15) in a temporary directory; the table gives the median wall time and
// the median CPU time (user + system) of each.
//
//   bench_ToolCopyBench [--runs N] [--units N]
//
// Goal: dcpcopy (and mdigen) within 3x of cp.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The defaults describe a failed run, which is what Measure returns when the program can't be
// spawned.
struct Run {
    bool mbOk = false;
    double mdWallMs = 0;
    double mdCpuMs = 0;
};

// Runs one command to its end. The first argument is the program: a plain name such as "cp" is
// looked up in PATH, one with a slash is used as it stands.
Run Measure(const std::vector<std::string>& aArguments)
{
    Run lRun;
    std::vector<char*> lArgv;
    // The pointers borrow the strings of aArguments, which outlive the spawn. The array has to end
    // with a null pointer.
    for (const std::string& lArgument : aArguments)
        lArgv.push_back(const_cast<char*>(lArgument.c_str()));
    lArgv.push_back(nullptr);
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_addopen(&lActions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&lActions, 2, "/dev/null", O_WRONLY, 0);
    // Taken after the file actions are set up, so the wall time covers only the spawn, the run and
    // the wait.
    const auto lStart = std::chrono::steady_clock::now();
    pid_t liPid = -1;
    const int liSpawn = posix_spawnp(&liPid, lArgv[0], &lActions, nullptr, lArgv.data(), environ);
    posix_spawn_file_actions_destroy(&lActions);
    if (liSpawn != 0)
        return lRun;
    int liStatus = 0;
    rusage lUsage{};
    // wait4 reports the usage of this one child; RUSAGE_CHILDREN would add up all the children
    // waited for so far.
    wait4(liPid, &liStatus, 0, &lUsage);
    lRun.mdWallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lStart).count();
    // Seconds and microseconds are brought to milliseconds separately: 1 s and 250000 us give 1000
    // + 250 = 1250 ms.
    lRun.mdCpuMs = double(lUsage.ru_utime.tv_sec + lUsage.ru_stime.tv_sec) * 1000.0 +
                   double(lUsage.ru_utime.tv_usec + lUsage.ru_stime.tv_usec) / 1000.0;
    // A program killed by a signal counts as failed, as does a non-zero exit status.
    lRun.mbOk = WIFEXITED(liStatus) && WEXITSTATUS(liStatus) == 0;
    return lRun;
}

// Sorts its own copy. The list must not be empty; the lower bound of 1 on the run count sees to
// that. 15 values give index 7, the middle, and an even count gives the upper of the two middle
// values.
double Median(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    return aValues[aValues.size() / 2];
}

// The two medians are taken independently, so they may come from different runs.
struct Figures {
    double mdWallMs = 0;
    double mdCpuMs = 0;
};

// Runs the command aiRuns times, after aPrepare each time (removing the
// output), and answers the medians.
template <typename Prepare>
Figures Repeat(int aiRuns, const std::vector<std::string>& aArguments, Prepare aPrepare)
{
    std::vector<double> lWall;
    std::vector<double> lCpu;
    for (int i = 0; i < aiRuns; ++i) {
        // Runs before Measure starts its clock, so removing the old output is not timed and each
        // run creates its file anew.
        aPrepare();
        const Run lRun = Measure(aArguments);
        if (!lRun.mbOk) {
            std::fprintf(stderr, "'%s' failed\n", aArguments.front().c_str());
            std::exit(1);
        }
        lWall.push_back(lRun.mdWallMs);
        lCpu.push_back(lRun.mdCpuMs);
    }
    return {Median(lWall), Median(lCpu)};
}

void Row(const char* apszName, const Figures& aFigures, const Figures& aCp)
{
    std::printf("%-40s %9.2f %9.2f", apszName, aFigures.mdWallMs, aFigures.mdCpuMs);
    // The cp row passes the same object twice, and the address comparison then leaves out its
    // ratio to itself. The test for zero guards the division.
    if (aCp.mdWallMs > 0 && &aFigures != &aCp)
        std::printf("   %.1fx cp's wall time", aFigures.mdWallMs / aCp.mdWallMs);
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    int liRuns = 15;
    int liUnits = 206;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // Text that isn't a number gives 0 from atoi and so becomes 1 run. An option without a
            // value after it ends in the usage message.
            liRuns = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--units") == 0 && i + 1 < argc) {
            liUnits = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--units N]\n", argv[0]);
            return 2;
        }
    }
    // A writable array, because mkdtemp replaces the X characters in place.
    char lszDir[] = "/tmp/tool-copy-bench-XXXXXX";
    if (mkdtemp(lszDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string lDir = lszDir;
    const std::string lBin = TEST_BIN_DIR;
    const std::string lRecording = lDir + "/rec.mdi";
    const std::string lGenerated = lDir + "/gen.mdi";
    const std::string lCopy = lDir + "/copy.dcp";
    const std::string lCp = lDir + "/cp.mdi";
    // The inner lambda holds its own copy of the path. Removing a file that doesn't exist is no
    // error, which the first run relies on.
    auto lRemove = [](const std::string& aPath) {
        return [aPath] { std::filesystem::remove(aPath); };
    };
    // This untimed run makes the source that both cp and dcpcopy read.
    if (!Measure({lBin + "/mdigen", lRecording, "-n", std::to_string(liUnits)}).mbOk) {
        std::fprintf(stderr, "mdigen failed\n");
        return 1;
    }
    const auto liBytes = std::filesystem::file_size(lRecording);
    const Figures lCpFigures = Repeat(liRuns, {"cp", lRecording, lCp}, lRemove(lCp));
    const Figures lCopyFigures = Repeat(
        liRuns, {lBin + "/dcpcopy", "-q", lRecording, "dcp.file.pft:" + lCopy + ":0:0"}, lRemove(lCopy));
    const Figures lGenFigures =
        Repeat(liRuns, {lBin + "/mdigen", lGenerated, "-n", std::to_string(liUnits)}, lRemove(lGenerated));
    // Repeat removes the output before a run and not after it, so the last copy is still there to
    // measure. Only the sizes are compared, not the contents.
    const bool lbSame = std::filesystem::file_size(lCopy) == liBytes;

    std::printf("a recording of %d units, %ju bytes; medians of %d runs\n", liUnits, uintmax_t(liBytes), liRuns);
    std::printf("%-40s %9s %9s\n", "", "wall ms", "CPU ms");
    Row("cp", lCpFigures, lCpFigures);
    Row("dcpcopy -q rec.mdi dcp.file.pft:copy:0:0", lCopyFigures, lCpFigures);
    Row("mdigen gen.mdi -n N", lGenFigures, lCpFigures);
    if (!lbSame)
        std::printf("the copy differs in size from the recording\n");
    std::filesystem::remove_all(lDir);
    // A size mismatch also shows in the exit status, after the table has been printed.
    return lbSame ? 0 : 1;
}
