// How fast mdiinfo reads a long recording and a long capture, and with how
// much memory, against tshark dissecting the same capture. Everything is
// made in a temporary directory and removed at the end: mdigen writes a
// recording of about the size asked for, dcpcopy turns it into a paced
// capture (one unit per 400 ms on UDP port 9998), then each reader runs
// once over its file.
//
//   bench_ToolReadBench [--megabytes N] [--keep]
//
// Figures: wall time, MDI units per second (units of the file over wall
// time) and peak resident memory of each run. Defaults: 100 MB. Goal: one
// pass in memory that does not grow with the file.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Run {
    int miStatus = -1;
    double mdSeconds = 0;
    long mlPeakKb = 0;
    std::string mOutput;
};

// Runs a program with its standard output in a file (or /dev/null), and
// measures it by wait4.
Run Measure(const std::vector<std::string>& aArguments, const std::string& aOutput)
{
    Run lRun;
    std::vector<char*> lArgv;
    for (const std::string& lArgument : aArguments) {
        lArgv.push_back(const_cast<char*>(lArgument.c_str()));
    }
    lArgv.push_back(nullptr);
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_addopen(&lActions, 1, aOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&lActions, 2, "/dev/null", O_WRONLY, 0);
    const auto lStart = std::chrono::steady_clock::now();
    pid_t liPid = -1;
    if (posix_spawnp(&liPid, lArgv[0], &lActions, nullptr, lArgv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&lActions);
        return lRun;
    }
    posix_spawn_file_actions_destroy(&lActions);
    int liStatus = 0;
    rusage lUsage {};
    wait4(liPid, &liStatus, 0, &lUsage);
    lRun.mdSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lStart).count();
    lRun.miStatus = WIFEXITED(liStatus) ? WEXITSTATUS(liStatus) : -1;
    lRun.mlPeakKb = lUsage.ru_maxrss;
    if (aOutput != "/dev/null") {
        if (std::FILE* lpFile = std::fopen(aOutput.c_str(), "r")) {
            char lszBuffer[4096];
            size_t liRead = 0;
            while ((liRead = std::fread(lszBuffer, 1, sizeof lszBuffer, lpFile)) > 0) {
                lRun.mOutput.append(lszBuffer, liRead);
            }
            std::fclose(lpFile);
        }
    }
    return lRun;
}

long long SummaryValue(const std::string& aOutput, const std::string& aLabel)
{
    std::smatch lMatch;
    if (std::regex_search(aOutput, lMatch, std::regex("\\n  " + aLabel + ":\\s+([0-9]+)"))) {
        return std::stoll(lMatch[1]);
    }
    return -1;
}

void Row(const char* apszName, const Run& aRun, long long aiUnits, double adMegabytes)
{
    std::printf("%-34s %8.2f s %12.0f units/s %8.1f MB/s %8.1f MB peak%s\n", apszName, aRun.mdSeconds,
                aRun.mdSeconds > 0 ? double(aiUnits) / aRun.mdSeconds : 0.0,
                aRun.mdSeconds > 0 ? adMegabytes / aRun.mdSeconds : 0.0, double(aRun.mlPeakKb) / 1024.0,
                aRun.miStatus == 0 ? "" : "  (failed)");
}

} // namespace

int main(int argc, char* argv[])
{
    double ldMegabytes = 100;
    bool lbKeep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) {
            ldMegabytes = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            lbKeep = true;
        } else {
            std::fprintf(stderr, "usage: %s [--megabytes N] [--keep]\n", argv[0]);
            return 2;
        }
    }
    const std::string lBin = TEST_BIN_DIR;
    char lszDir[] = "/tmp/tool-read-bench-XXXXXX";
    if (mkdtemp(lszDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string lDir = lszDir;
    const std::string lRecording = lDir + "/long.mdi";
    const std::string lCapture = lDir + "/long.pcap";

    // mdigen's default unit, as a record of two PFT fragments: about 2.55 kB.
    const long long liUnits = (long long)(ldMegabytes * 1e6 / 2550.0);
    std::printf("Making a recording of %lld units and its capture in %s\n", liUnits, lDir.c_str());
    Run lGen = Measure({lBin + "/mdigen", lRecording, "-n", std::to_string(liUnits), "--sdc", "--tist"}, "/dev/null");
    Run lCopy = Measure({lBin + "/dcpcopy", "-q", "--pace", lRecording, lCapture}, "/dev/null");
    if (lGen.miStatus != 0 || lCopy.miStatus != 0) {
        std::fprintf(stderr, "making the files failed (mdigen %d, dcpcopy %d)\n", lGen.miStatus, lCopy.miStatus);
        return 1;
    }
    const double ldRecordingMb = double(std::filesystem::file_size(lRecording)) / 1e6;
    const double ldCaptureMb = double(std::filesystem::file_size(lCapture)) / 1e6;
    std::printf("recording %.1f MB, capture %.1f MB\n\n", ldRecordingMb, ldCaptureMb);

    Run lInfoRecording = Measure({lBin + "/mdiinfo", "-s", lRecording}, lDir + "/info-recording.txt");
    Run lInfoCapture = Measure({lBin + "/mdiinfo", "-s", lCapture}, lDir + "/info-capture.txt");
    const long long liRecordingUnits = SummaryValue(lInfoRecording.mOutput, "units");
    const long long liCaptureUnits = SummaryValue(lInfoCapture.mOutput, "units");
    std::printf("%-34s %10s %18s %13s %16s\n", "", "wall", "rate", "read", "memory");
    Row("mdiinfo -s long.mdi", lInfoRecording, liRecordingUnits, ldRecordingMb);
    Row("mdiinfo -s long.pcap", lInfoCapture, liCaptureUnits, ldCaptureMb);
    if (std::system("command -v tshark >/dev/null 2>&1") == 0) {
        Run lTshark = Measure({"tshark", "-r", lCapture, "-d", "udp.port==9998,dcp-etsi"}, "/dev/null");
        Row("tshark -r long.pcap -d ...dcp-etsi", lTshark, liCaptureUnits, ldCaptureMb);
    } else {
        std::printf("tshark is not installed: no comparison\n");
    }
    std::printf("\nunits read: %lld of the recording, %lld of the capture, %lld written\n", liRecordingUnits,
                liCaptureUnits, liUnits);
    if (!lbKeep) {
        std::filesystem::remove_all(lDir);
    } else {
        std::printf("kept in %s\n", lDir.c_str());
    }
    return liRecordingUnits == liUnits && liCaptureUnits == liUnits ? 0 : 1;
}
