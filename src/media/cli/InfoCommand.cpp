#include "media/cli/InfoCommand.h"

#include "host/Clock.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "media/analysis/UnitDescription.h"
#include "media/analysis/UnitJsonLine.h"
#include "media/analysis/UnitStatistics.h"
#include "media/cli/OptionParser.h"
#include "media/cli/StopSignal.h"
#include "media/cli/ToolOptions.h"
#include "media/cli/ToolOutput.h"
#include "media/endpoint/MdiSource.h"

#include <cstdio>
#include <vector>

namespace {

const char* const kProgram = "mdiinfo";
// How long one wait for a live unit lasts before the limits and a stop
// request are looked at again.
constexpr uint32_t kPollMs = 100;

void PrintHelp()
{
    std::printf(
        "Usage: mdiinfo SOURCE [options]\n"
        "\n"
        "Prints one line per MDI unit and a summary. SOURCE is a recording (a file\n"
        "name, or a dcp.file address) of any length, read once from start to end; a\n"
        "packet capture (pcap or pcapng, known by its content), whose UDP datagrams\n"
        "to one port are read as a live feed would be; or a DCP address of a live\n"
        "feed, for example dcp.udp.pft://any:9998 or dcp.udp.pft://127.0.0.1:9998,\n"
        "watched until a limit is reached or SIGINT or SIGTERM arrives.\n"
        "\n"
        "Each line: index, dlfc, FAC identity, unit size, stream sizes, the stream\n"
        "lengths the sdci item gives, a hash of the stream data, the items present\n"
        "and its time in seconds since the first unit: its arrival for a live feed,\n"
        "its capture timestamp, or its record's time item; a unit with a tist item\n"
        "shows that time (UTC) and, for a live feed or a capture, after its time how\n"
        "far the tist lies after the unit's arrival (offset). A unit whose sdci item\n"
        "disagrees with its streams gets a warning line. Then what the unit's FAC and\n"
        "SDC bring that is new (services, IDs, labels, the multiplex description,\n"
        "audio and application information, languages) and warnings: a FAC that\n"
        "fails its CRC-8, an SDC that fails its CRC-16 or whose length is not the\n"
        "mode's, audio frames or data packets that fail their CRCs, and FAC, SDC\n"
        "and sdci items that disagree. The summary: units,\n"
        "complete super-frames, the DRM mode of the first unit, dlfc gaps, units\n"
        "whose sdci item disagrees with their streams, units dropped as malformed,\n"
        "what the receiving stack dropped and why (datagrams that are not DCP, PFT\n"
        "headers that fail their CRC or make no sense, repeated fragments, packets\n"
        "FEC could not rebuild or whose fragments never all came, AF packets that\n"
        "fail their CRC or make no sense, came late or never came; for a capture,\n"
        "datagrams it cut short and IPv4 fragments), and where the units have times\n"
        "whether the PFT fragments carry FEC and with which RSk and RSz, the units\n"
        "with a tist item and the least, median and greatest offset of their tist\n"
        "from their arrival, where the units have times\n"
        "the mean period, the 99th percentile and the maximum deviation from the\n"
        "400 ms grid and the lost units; then the FAC and SDC CRC failures, SDC\n"
        "blocks and length mismatches, audio frames and data packets and their CRC\n"
        "failures (the CRC of an audio frame with spectral data is counted as\n"
        "unchecked), the services (short ID, service ID, audio or data, stream, bit\n"
        "rate, label, language and country) and each disagreement found.\n"
        "\n"
        "Options:\n"
        "  -n, --count N         stop after N units\n"
        "  -t, --time SECONDS    stop after this time (live feeds)\n"
        "  -s, --summary         print the summary only\n"
        "  -j, --json            print the summary as one line of JSON (implies -s)\n"
        "      --json-lines      print one line of JSON per unit instead of its text\n"
        "                        line, and nothing else (with -j, the summary's JSON\n"
        "                        line last)\n"
        "  -I, --interface N     local interface index for a multicast group (default 0)\n"
        "      --port P          read a capture's datagrams to UDP port P (default: the\n"
        "                        port with the most DCP datagrams, named in the output)\n"
        "  -v, --verbose         show the framework's own messages on standard error\n"
        "      --serve HOST:PORT serve the figures over HTTP while watching: /metrics\n"
        "                        (Prometheus), /status.json and a status page at /;\n"
        "                        HOST defaults to 127.0.0.1 (\":9100\"); a recording or\n"
        "                        capture is served with its final figures until a signal\n"
        "      --alarm-silence S raise an alarm when no unit came for S seconds\n"
        "      --alarm-loss F    ... when more than the fraction F of the units of the\n"
        "                        window was lost\n"
        "      --alarm-mode-change ... when the DRM mode changed within the window\n"
        "      --alarm-crc N     ... when more than N packets failed their CRC in the window\n"
        "      --alarm-window S  the window of the alarms above, in seconds (default 60)\n"
        "                        (each raised or cleared alarm: one line on standard error)\n"
        "  -h, --help            show this text and exit\n"
        "  -V, --version         show the version and exit\n"
        "\n"
        "Exit status: 0 done, 1 the source could not be opened, a recording or\n"
        "capture holds no MDI unit, or no unit arrived from a live feed, 2 wrong\n"
        "command line.\n");
}

} // namespace

int InfoCommand::Parse(int aiArgc, char* apszArgv[])
{
    Settings& s = cSettings;
    OptionParser lParser(kProgram, PrintHelp);
    lParser.Add("count", 'n', true, [&s](const char* apszValue) {
        return ToolOptions::Unsigned(kProgram, "--count", apszValue, 1, UINT32_MAX, &s.miuCount);
    });
    lParser.Add("time", 't', true,
                [&s](const char* apszValue) { return ToolOptions::Seconds(kProgram, "--time", apszValue, &s.mdSeconds); });
    lParser.Flag("summary", 's', &s.mbSummaryOnly);
    lParser.Add("json", 'j', false, [&s](const char*) {
        s.mbJson = true;
        s.mbSummaryOnly = true;
        return true;
    });
    lParser.Add("interface", 'I', true, [&s](const char* apszValue) {
        return ToolOptions::Unsigned(kProgram, "--interface", apszValue, 0, 9, &s.miuInterface);
    });
    lParser.Flag("json-lines", 0, &s.mbJsonLines);
    lParser.Flag("verbose", 'v', &s.mbVerbose);
    lParser.Add("port", 0, true, [&s](const char* apszValue) {
        return ToolOptions::Unsigned(kProgram, "--port", apszValue, 1, 65535, &s.miuPort);
    });
    struct MonitorOption {
        const char* mpszName;
        FeedServe::Option meOption;
        bool mbValue;
    };
    static const MonitorOption kMonitorOptions[] = {
        {"serve", FeedServe::Option::SERVE, true},
        {"alarm-silence", FeedServe::Option::ALARM_SILENCE, true},
        {"alarm-loss", FeedServe::Option::ALARM_LOSS, true},
        {"alarm-window", FeedServe::Option::ALARM_WINDOW, true},
        {"alarm-mode-change", FeedServe::Option::ALARM_MODE_CHANGE, false},
        {"alarm-crc", FeedServe::Option::ALARM_CRC, true},
    };
    for (const MonitorOption& lOption : kMonitorOptions) {
        FeedServe& lServe = cServe;
        const FeedServe::Option leOption = lOption.meOption;
        lParser.Add(lOption.mpszName, 0, lOption.mbValue,
                    [&lServe, leOption](const char* apszValue) { return lServe.SetOption(leOption, apszValue); });
    }
    std::vector<std::string> lArguments;
    const int liStatus = lParser.Parse(aiArgc, apszArgv, {"no source given"}, &lArguments);
    if (liStatus < 0) {
        s.mSource = lArguments[0];
    }
    return liStatus;
}

void InfoCommand::Run()
{
    const uint64_t liuCount = cSettings.miuCount;
    const double ldSeconds = cSettings.mdSeconds;
    const bool lbSummaryOnly = cSettings.mbSummaryOnly;
    const bool lbJson = cSettings.mbJson;
    const uint64_t liuInterface = cSettings.miuInterface;
    const uint64_t liuPort = cSettings.miuPort;
    const std::string& lSourceName = cSettings.mSource;
    const bool lbJsonLines = cSettings.mbJsonLines;
    // Unit lines in JSON replace the text ones; the summary is JSON or none.
    const bool lbTextLines = !lbSummaryOnly && !lbJsonLines;

    StopSignal::Install();
    ToolOutput::Begin(cSettings.mbVerbose);
    std::FILE* lpOut = ToolOutput::Out();

    MdiSource lSource(ToolOutput::Diagnostics());
    lSource.SetCapturePort(static_cast<uint32_t>(liuPort));
    std::string lError;
    if (!lSource.Open(lSourceName, static_cast<uint32_t>(liuInterface), &lError)) {
        ToolOutput::Exit(ToolOptions::RunError(kProgram, lError));
    }
    const bool lbLive = lSource.IsLive();
    const bool lbCapture = lSource.GetKind() == MdiSource::Kind::CAPTURE;
    UnitStatistics lStatistics(lbLive);
    if (lbCapture) {
        lStatistics.SetTiming(UnitStatistics::Timing::CAPTURE);
        if (lbTextLines) {
            if (liuPort == 0 && lSource.SurveyedCut() != 0) {
                std::fprintf(lpOut,
                             "Reading %s: UDP port %u, the one with the most DCP datagrams (%llu, of them %llu "
                             "cut short by the capture's snap length)\n",
                             lSourceName.c_str(), unsigned(lSource.CapturePort()),
                             static_cast<unsigned long long>(lSource.SurveyedDatagrams()),
                             static_cast<unsigned long long>(lSource.SurveyedCut()));
            } else if (liuPort == 0) {
                std::fprintf(lpOut, "Reading %s: UDP port %u, the one with the most DCP datagrams (%llu)\n",
                             lSourceName.c_str(), unsigned(lSource.CapturePort()),
                             static_cast<unsigned long long>(lSource.SurveyedDatagrams()));
            } else {
                std::fprintf(lpOut, "Reading %s: UDP port %u\n", lSourceName.c_str(), unsigned(lSource.CapturePort()));
            }
        }
    }
    const uint64_t liuStart = Clock::MonotonicMicros();
    if (cServe.IsActive() &&
        !cServe.Start(lSourceName,
                      lbLive ? FeedMonitor::Kind::LIVE
                             : (lbCapture ? FeedMonitor::Kind::CAPTURE : FeedMonitor::Kind::RECORDING),
                      liuStart, &lError)) {
        ToolOutput::Exit(ToolOptions::RunError(kProgram, lError));
    }
    const uint64_t liuDeadline = ldSeconds > 0 ? liuStart + static_cast<uint64_t>(ldSeconds * 1e6) : 0;
    uint64_t liuIndex = 0;
    if (lbLive && lbTextLines) {
        std::fprintf(lpOut, "Watching %s\n", lSourceName.c_str());
    }

    // One clock read per unit: the arrival of the last one is the time the
    // next wait starts from.
    uint64_t liuNow = liuStart;
    // Kept from unit to unit, so that a live feed allocates nothing per unit.
    std::unique_ptr<MDIUnit> lpUnit;
    UnitDescription lDescription;
    while (!StopSignal::Requested()) {
        if (liuCount != 0 && lStatistics.Units() >= liuCount) {
            break;
        }
        if (liuDeadline != 0 && liuNow >= liuDeadline) {
            break;
        }
        uint32_t liuWait = kPollMs;
        if (liuDeadline != 0 && liuDeadline - liuNow < uint64_t(liuWait) * 1000) {
            liuWait = static_cast<uint32_t>((liuDeadline - liuNow) / 1000) + 1;
        }
        int32_t liError = 0;
        MdiSource::Result lResult = lSource.Next(lpUnit, liuWait, &liError);
        const uint64_t liuArrival = Clock::MonotonicMicros();
        liuNow = liuArrival;
        if (cServe.IsActive()) {
            cServe.Tick(lSource.Counters(), liuArrival);
        }
        if (lResult == MdiSource::Result::END) {
            break;
        }
        if (lResult == MdiSource::Result::TIMEOUT) {
            continue;
        }
        if (lResult == MdiSource::Result::MALFORMED) {
            lStatistics.AddMalformed();
            cServe.AddMalformed(liuArrival);
            if (lbJsonLines) {
                std::fprintf(lpOut, "%s\n",
                             UnitJsonLine::Malformed(liuIndex, liError, StatusCodeName(liError)).c_str());
            } else if (!lbSummaryOnly) {
                if (liError != 0) {
                    std::fprintf(lpOut, "%6llu  malformed unit dropped (error %d, %s)\n",
                                 static_cast<unsigned long long>(liuIndex), static_cast<int>(liError),
                                 StatusCodeName(liError));
                } else {
                    std::fprintf(lpOut, "%6llu  TAG packet that is no MDI unit dropped\n",
                                 static_cast<unsigned long long>(liuIndex));
                }
            }
            ++liuIndex;
            continue;
        }
        UnitDescription::Describe(*lpUnit, !lbSummaryOnly || lbJsonLines, &lDescription);
        if (lDescription.mbTist) {
            // How far ahead of its arrival the unit is stamped to leave the
            // transmitter: a live unit's arrival on the calendar clock, a
            // captured one's capture time.
            uint64_t liuArrivalWall = 0;
            const bool lbArrival =
                lbLive ? (liuArrivalWall = Clock::WallMicros(), true) : lbCapture && lSource.UnitTime(&liuArrivalWall);
            if (lbArrival && lDescription.mbTistRead) {
                lDescription.mbTistOffset = true;
                lDescription.mdTistOffsetMs =
                    double(lDescription.mTist.UnixMillis()) - double(liuArrivalWall) / 1000.0;
            }
            lStatistics.AddTist(lDescription.mbTistOffset, lDescription.mdTistOffsetMs);
        }
        // A recording is timed by its records' time items when its first
        // unit has one.
        uint64_t liuTime = liuArrival;
        const bool lbHasTime = lbLive || lSource.UnitTime(&liuTime);
        if (lStatistics.Units() == 0 && lSource.GetKind() == MdiSource::Kind::RECORDING && lbHasTime) {
            lStatistics.SetTiming(UnitStatistics::Timing::RECORD);
        }
        lStatistics.AddUnit(lDescription, liuTime, lbHasTime);
        cServe.AddUnit(lDescription, liuTime, lbHasTime, liuArrival);
        const std::vector<std::string> lNotes = lStatistics.Multiplex().AddUnit(*lpUnit, lDescription);
        cServe.SetMultiplex(lStatistics.Multiplex(), liuArrival);
        if (lbJsonLines) {
            const bool lbTimed = lStatistics.IsTimed() && lbHasTime;
            std::fprintf(lpOut, "%s\n",
                         UnitJsonLine::Unit(liuIndex, lDescription, lbTimed,
                                            lbTimed ? lStatistics.ElapsedSeconds(liuTime) : 0.0)
                             .c_str());
        } else if (!lbSummaryOnly) {
            if (lStatistics.IsTimed() && lbHasTime && lDescription.mbTistOffset) {
                // Beside the arrival, how far the tist lies after it.
                std::fprintf(lpOut, "%6llu  %s  t=%.3f offset=%+.1fms\n", static_cast<unsigned long long>(liuIndex),
                             lDescription.Line().c_str(), lStatistics.ElapsedSeconds(liuTime),
                             lDescription.mdTistOffsetMs);
            } else if (lStatistics.IsTimed() && lbHasTime) {
                std::fprintf(lpOut, "%6llu  %s  t=%.3f\n", static_cast<unsigned long long>(liuIndex),
                             lDescription.Line().c_str(), lStatistics.ElapsedSeconds(liuTime));
            } else {
                std::fprintf(lpOut, "%6llu  %s\n", static_cast<unsigned long long>(liuIndex),
                             lDescription.Line().c_str());
            }
            const std::string lMismatch = lDescription.SdciMismatch();
            if (!lMismatch.empty()) {
                std::fprintf(lpOut, "%6llu  warning: %s\n", static_cast<unsigned long long>(liuIndex),
                             lMismatch.c_str());
            }
            for (const std::string& lNote : lNotes) {
                std::fprintf(lpOut, "%6llu  %s\n", static_cast<unsigned long long>(liuIndex), lNote.c_str());
            }
        }
        ++liuIndex;
    }
    lSource.Close();
    lStatistics.SetReceiveCounters(lSource.Counters());
    cServe.End(lSource.Counters(), !lbLive, Clock::MonotonicMicros());
    if (lbCapture) {
        const CaptureLayer::Counters lCounters = lSource.CaptureCounters();
        lStatistics.SetCapture(lSource.CapturePort(), lCounters.miuCut, lCounters.miuFragments);
        if (!lSource.CaptureBroken().empty()) {
            std::fprintf(stderr, "%s: warning: '%s' ends early (%s); read up to there\n", kProgram,
                         lSourceName.c_str(), lSource.CaptureBroken().c_str());
        }
    }
    if (lbJson) {
        std::fprintf(lpOut, "%s\n", lStatistics.Json().c_str());
    } else if (!lbJsonLines) {
        if (!lbSummaryOnly) {
            std::fputc('\n', lpOut);
        }
        std::fputs(lStatistics.Text().c_str(), lpOut);
    }
    // A file that yields no unit is no recording (a text file, a capture):
    // the summary above is not a clean result.
    if (!lbLive && lStatistics.Units() == 0 && !StopSignal::Requested()) {
        ToolOutput::Exit(ToolOptions::RunError(kProgram, lSource.NoUnitReason(lSourceName, lStatistics.Malformed())));
    }
    // A feed that sent nothing (a wrong port, a silent sender) is no result.
    if (lbLive && lStatistics.Units() == 0) {
        ToolOutput::Exit(ToolOptions::RunError(
            kProgram, MdiSource::NoArrivalReason(lSourceName, Clock::MonotonicMicros() - liuStart,
                                                 lStatistics.Malformed())));
    }
    // A file's final figures stay up for whoever watches them.
    if (!lbLive && !StopSignal::Requested()) {
        std::fflush(lpOut);
        cServe.ServeUntilStopped();
    }
    ToolOutput::Exit(0);
}
