#include "player/PlayerCommandLine.h"

#include "host/FileSystem.h"
#include "host/SafeFileWriter.h"
#include "player/PlayerOptions.h"
#include "player/PlayerSettings.h"
#include "media/cli/ToolOptions.h"
#include "media/monitor/MonitorServer.h"
#include "player/OutputAddress.h"
#include "player/LiveInput.h"
#include "player/SfnTimestamps.h"

#include <cstdio>
#include <getopt.h>
#include <string>

namespace {

const char* const kProgram = "mdiplayer";
constexpr uint64_t kMaxLoops = 1000000000;
constexpr uint64_t kMaxProbeFailures = 1000;
// Each output's interface takes a number of the process's interface
// counter, whose names run out at 255; the recording's interface, a live
// feed's and a reloaded recording's stay within it.
constexpr size_t kMaxOutputs = 250;

void PrintHelp()
{
    std::printf("Usage: mdiplayer [options]\n"
                "\n"
                "Plays a recorded MDI file, or a packet capture (pcap or pcapng) of a DCP\n"
                "feed, to a DRM transmitter over UDP, one DRM transmission frame every\n"
                "400 ms, in an endless loop. Press q to quit.\n"
                "\n"
                "Settings are read from the file \"VANTREL Ondolix.ini\" in the current\n"
                "directory (or the file --config names), section [Settings]:\n"
                "  InputFileName=recording.mdi    recorded MDI file or packet capture\n"
                "                                 (no blank, no colon)\n"
                "  DrmOutputAddress=192.0.2.10    destination IPv4 address\n"
                "  DrmOutputPort=9998             destination UDP port, 1025 to 65535\n"
                "\n"
                "Options:\n"
                "  -c, --config FILE        read the settings from FILE; a relative\n"
                "                           InputFileName is then found in FILE's folder\n"
                "      --loops N            end after N passes of the recording (0: never)\n"
                "      --duration SECONDS   end after SECONDS of playout, when a unit's\n"
                "                           400 ms are over\n"
                "  -q, --quiet              no spinner and no reachability probe lines\n"
                "      --status SECONDS     a status line every SECONDS: units sent, passes,\n"
                "                           elapsed time, destination, probe state\n"
                "      --trace-dir DIR      write the error trace ERR_SYS.tra in DIR\n"
                "                           instead of the current directory\n"
                "      --probe-failures N   the destination counts as failed only after N\n"
                "                           probes in a row got no answer (default 1)\n"
                "      --output ADDRESS     send to ADDRESS as well (repeatable, 250\n"
                "                           outputs at most):\n"
                "                           dcp.udp.pft://HOST:PORT or dcp.udp://HOST:PORT,\n"
                "                           multicast groups too, each with its own state;\n"
                "                           options after '?', '&'-separated: fec=N (1-7,\n"
                "                           first), crc=0, spread=MS (0-400, default 200),\n"
                "                           interleave=K (fragments of K packets mixed,\n"
                "                           1-8, default 1), mtu=BYTES (576-1472),\n"
                "                           ttl=N (multicast)\n"
                "      --no-settings-output  send only to the --output addresses, not to\n"
                "                           the settings file's destination\n"
                "      --live ADDRESS       play the live DCP feed received at ADDRESS\n"
                "                           (dcp.udp.pft://any:PORT, dcp.udp://any:PORT or a\n"
                "                           multicast group), the recording as its fallback\n"
                "      --live-buffer FRAMES  live units go out FRAMES frames after they\n"
                "                           arrive (1-10, default 1)\n"
                "      --fallback-after MS  play the recording once no live unit has come\n"
                "                           for MS milliseconds (100-5000, default 1200)\n"
                "      --return-after SECONDS  play the live feed again once it has been\n"
                "                           steady for SECONDS (default 10)\n"
                "      --tist-delay MS      stamp every unit with a \"tist\" item: the time\n"
                "                           it leaves the player plus MS (0-60000), the\n"
                "                           same on every output, for an SFN\n"
                "  -j, --json FILE          write the summary as JSON to FILE (- for\n"
                "                           standard output), replacing it whole\n"
                "      --http HOST:PORT     serve the playout's figures over HTTP: /metrics\n"
                "                           (Prometheus), /status.json and a status page at\n"
                "                           /; HOST defaults to 127.0.0.1 (\":9101\")\n"
                "  -h, --help               show this text and exit\n"
                "  -V, --version            show the version and exit\n"
                "\n"
                "Given any option, the player ends with a one-line summary: the file,\n"
                "the destination, units sent, passes, elapsed time, how it ended, and\n"
                "datagrams, bytes, failed sends and late units (sent more than 1 ms\n"
                "after their point of the 400 ms grid).\n"
                "Without options it prints nothing beyond its console messages.\n"
                "\n"
                "Given options and no terminal on standard input (as under systemd),\n"
                "SIGHUP re-reads the settings and the recording and plays it from the\n"
                "next super-frame; unusable ones are refused in one line and the old\n"
                "ones play on. Under systemd (NOTIFY_SOCKET) the player tells it when the\n"
                "first unit is out and its status line, and keeps its watchdog fed.\n"
                "\n"
                "Every failure adds a line on standard error that names its cause.\n"
                "\n"
                "Exit status: 0 after q, SIGINT, SIGTERM, SIGHUP, --loops or --duration,\n"
                "1 after a failure or a run that sent nothing, 2 for a wrong command\n"
                "line, 78 for unusable settings or an unusable recording.\n");
}

enum LongOnly {
    OPT_LOOPS = 256,
    OPT_DURATION,
    OPT_STATUS,
    OPT_TRACE_DIR,
    OPT_PROBE_FAILURES,
    OPT_HTTP,
    OPT_OUTPUT,
    OPT_NO_SETTINGS_OUTPUT,
    OPT_LIVE,
    OPT_LIVE_BUFFER,
    OPT_FALLBACK_AFTER,
    OPT_RETURN_AFTER,
    OPT_TIST_DELAY,
};

// Relative paths are taken from the directory the program was started in,
// whatever it enters later.
std::string Absolute(const std::string& aPath)
{
    if (aPath.empty() || aPath.front() == '/' || aPath == "-") {
        return aPath;
    }
    char lszDirectory[PlayerSettings::DIRECTORY_SIZE];
    if (FileSystem::GetCurrentDirectory(lszDirectory, sizeof lszDirectory) == 0) {
        return aPath;
    }
    std::string lDirectory = lszDirectory;
    if (lDirectory.back() != '/') {
        lDirectory += '/';
    }
    return lDirectory + aPath;
}

bool Micros(const char* apszOption, const char* apszText, uint64_t* apiuMicros)
{
    double ldSeconds = 0;
    if (!ToolOptions::Seconds(kProgram, apszOption, apszText, &ldSeconds)) {
        return false;
    }
    *apiuMicros = static_cast<uint64_t>(ldSeconds * 1e6 + 0.5);
    if (*apiuMicros == 0) {
        std::fprintf(stderr, "%s: %s: '%s' is no time at all\n", kProgram, apszOption, apszText);
        return false;
    }
    return true;
}

} // namespace

bool PlayerCommandLine::Parse(int aiArgumentCount, char** apszArguments, PlayerOptions* apOptions, int* apiStatus)
{
    *apOptions = PlayerOptions{};
    *apiStatus = ToolOptions::USAGE_ERROR;
    if (aiArgumentCount <= 1) {
        return true;
    }
    static const option kOptions[] = {
        {"config", required_argument, nullptr, 'c'},
        {"loops", required_argument, nullptr, OPT_LOOPS},
        {"duration", required_argument, nullptr, OPT_DURATION},
        {"quiet", no_argument, nullptr, 'q'},
        {"status", required_argument, nullptr, OPT_STATUS},
        {"trace-dir", required_argument, nullptr, OPT_TRACE_DIR},
        {"probe-failures", required_argument, nullptr, OPT_PROBE_FAILURES},
        {"output", required_argument, nullptr, OPT_OUTPUT},
        {"no-settings-output", no_argument, nullptr, OPT_NO_SETTINGS_OUTPUT},
        {"live", required_argument, nullptr, OPT_LIVE},
        {"live-buffer", required_argument, nullptr, OPT_LIVE_BUFFER},
        {"fallback-after", required_argument, nullptr, OPT_FALLBACK_AFTER},
        {"return-after", required_argument, nullptr, OPT_RETURN_AFTER},
        {"tist-delay", required_argument, nullptr, OPT_TIST_DELAY},
        {"json", required_argument, nullptr, 'j'},
        {"http", required_argument, nullptr, OPT_HTTP},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    int liOption = 0;
    uint64_t liuValue = 0;
    std::string lError;
    // The options that tune the live feed, and the first of them given.
    const char* lpszLiveTuning = nullptr;
    while ((liOption = getopt_long(aiArgumentCount, apszArguments, ":c:qj:hV", kOptions, nullptr)) != -1) {
        switch (liOption) {
        case 'c':
            if (*optarg == '\0') {
                ToolOptions::UsageError(kProgram, "--config: the file name is empty");
                return false;
            }
            apOptions->mConfigPath = optarg;
            break;
        case OPT_LOOPS:
            if (!ToolOptions::Unsigned(kProgram, "--loops", optarg, 0, kMaxLoops, &apOptions->miuLoops))
                return false;
            break;
        case OPT_DURATION:
            if (!Micros("--duration", optarg, &apOptions->miuDurationMicros))
                return false;
            break;
        case 'q':
            apOptions->mbQuiet = true;
            break;
        case OPT_STATUS:
            if (!Micros("--status", optarg, &apOptions->miuStatusMicros))
                return false;
            break;
        case OPT_TRACE_DIR:
            if (!FileSystem::IsDirectory(optarg)) {
                ToolOptions::UsageError(kProgram, std::string("--trace-dir: '") + optarg + "' is not a directory");
                return false;
            }
            apOptions->mTraceDirectory = Absolute(optarg);
            break;
        case OPT_PROBE_FAILURES:
            if (!ToolOptions::Unsigned(kProgram, "--probe-failures", optarg, 1, kMaxProbeFailures, &liuValue))
                return false;
            apOptions->miuProbeFailures = static_cast<uint32_t>(liuValue);
            break;
        case OPT_OUTPUT:
            if (!OutputAddress::Check(optarg, &lError)) {
                ToolOptions::UsageError(kProgram, "--output: " + lError);
                return false;
            }
            apOptions->mOutputs.emplace_back(optarg);
            break;
        case OPT_NO_SETTINGS_OUTPUT:
            apOptions->mbSettingsOutput = false;
            break;
        case OPT_TIST_DELAY:
            if (!ToolOptions::Unsigned(kProgram, "--tist-delay", optarg, 0, SfnTimestamps::MAX_DELAY_MS, &liuValue))
                return false;
            apOptions->mbTistDelay = true;
            apOptions->miuTistDelayMs = static_cast<uint32_t>(liuValue);
            break;
        case OPT_LIVE:
            if (!LiveInput::Check(optarg, &lError)) {
                ToolOptions::UsageError(kProgram, "--live: " + lError);
                return false;
            }
            apOptions->mLiveAddress = optarg;
            break;
        case OPT_LIVE_BUFFER:
            if (!ToolOptions::Unsigned(kProgram, "--live-buffer", optarg, 1, 10, &liuValue))
                return false;
            apOptions->miuLiveBufferFrames = static_cast<uint32_t>(liuValue);
            lpszLiveTuning = lpszLiveTuning != nullptr ? lpszLiveTuning : "--live-buffer";
            break;
        case OPT_FALLBACK_AFTER:
            if (!ToolOptions::Unsigned(kProgram, "--fallback-after", optarg, 100, 5000, &liuValue))
                return false;
            apOptions->miuFallbackAfterMicros = liuValue * 1000;
            lpszLiveTuning = lpszLiveTuning != nullptr ? lpszLiveTuning : "--fallback-after";
            break;
        case OPT_RETURN_AFTER:
            if (!Micros("--return-after", optarg, &apOptions->miuReturnAfterMicros))
                return false;
            lpszLiveTuning = lpszLiveTuning != nullptr ? lpszLiveTuning : "--return-after";
            break;
        case 'j':
            if (!SafeFileWriter::CheckTarget(optarg, &lError)) {
                ToolOptions::UsageError(kProgram, "--json: " + lError);
                return false;
            }
            apOptions->mJsonPath = Absolute(optarg);
            break;
        case OPT_HTTP: {
            std::string lHost;
            uint16_t lwPort = 0;
            if (!MonitorServer::ParseAddress(optarg, &lHost, &lwPort, &lError)) {
                ToolOptions::UsageError(kProgram, "--http: " + lError);
                return false;
            }
            apOptions->mHttpAddress = optarg;
            break;
        }
        default:
            *apiStatus = ToolOptions::OtherOption(kProgram, liOption, apszArguments[optind - 1], PrintHelp);
            return false;
        }
    }
    if (!ToolOptions::Positionals(kProgram, aiArgumentCount - optind, apszArguments + optind, {})) {
        return false;
    }
    if (apOptions->mOutputs.size() + (apOptions->mbSettingsOutput ? 1 : 0) > kMaxOutputs) {
        ToolOptions::UsageError(kProgram, "--output: at most " + std::to_string(kMaxOutputs) +
                                              " outputs, the settings file's one counted");
        return false;
    }
    if (!apOptions->mbSettingsOutput && apOptions->mOutputs.empty()) {
        ToolOptions::UsageError(kProgram, "--no-settings-output: no --output is left to send to");
        return false;
    }
    if (lpszLiveTuning != nullptr && apOptions->mLiveAddress.empty()) {
        ToolOptions::UsageError(kProgram, std::string(lpszLiveTuning) + " tunes a live feed: it needs --live");
        return false;
    }
    if (!apOptions->mLiveAddress.empty() && apOptions->miuLoops != 0) {
        ToolOptions::UsageError(kProgram, "--loops counts passes of the recording: with --live, use --duration");
        return false;
    }
    apOptions->mbReport = true;
    return true;
}
