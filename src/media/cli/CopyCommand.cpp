#include "media/cli/CopyCommand.h"

#include "host/Clock.h"
#include "networking/interface/DCPAddress.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "media/capture/CaptureAddress.h"
#include "media/cli/OptionParser.h"
#include "media/cli/OutputTarget.h"
#include "media/cli/StopSignal.h"
#include "media/cli/ToolOptions.h"
#include "media/cli/ToolOutput.h"
#include "media/endpoint/MdiSink.h"
#include "media/endpoint/MdiSource.h"

#include <cstdio>
#include <vector>

namespace {

const char* const kProgram = "dcpcopy";
constexpr uint32_t kPollMs = 100;
constexpr uint64_t kPeriodMicros = 400000;

void PrintHelp()
{
    std::printf(
        "Usage: dcpcopy SOURCE DESTINATION [options]\n"
        "\n"
        "Copies MDI units from SOURCE to DESTINATION. SOURCE is a recording of any\n"
        "length (a file name or a dcp.file address, read once), a packet capture\n"
        "(pcap or pcapng, known by its content, read once through the receiving stack\n"
        "of a live feed) or a live DCP address such as dcp.udp.pft://any:9998.\n"
        "DESTINATION is a DCP address, a capture or a recording:\n"
        "  rec.mdi                             record every unit into rec.mdi (a file\n"
        "                                      name: the same as dcp.file.pft:rec.mdi:0:0)\n"
        "  dcp.file.pft:rec.dcp:150:0          record 150 units into rec.dcp\n"
        "  dcp.file.pft:rec.dcp:0:0            record every unit, of a live feed until\n"
        "                                      a signal, --count or --time ends it\n"
        "  dcp.file.pft:rec.dcp:150:0?fec=1    the same with Reed-Solomon FEC\n"
        "  dcp.udp.pft://127.0.0.1:9999        relay to a host (or a multicast group)\n"
        "  dcp.udp.pft://127.0.0.1:9999?fec=1  relay with FEC\n"
        "  dcp.udp.pft://127.0.0.1:9999?fec=3&spread=100&interleave=4&mtu=1000\n"
        "                                      FEC of strength 3, fragments spread\n"
        "                                      over 100 ms and those of 4 units mixed,\n"
        "                                      datagrams of 1000 bytes at most (as the\n"
        "                                      player's --output takes them)\n"
        "  out.pcap                            a pcap file of the datagrams that\n"
        "                                      dcp.udp.pft://127.0.0.1:9998 would send\n"
        "  dcp.pcap.pft:out.pcap:HOST:PORT?fec=1\n"
        "                                      the same for another IPv4 destination,\n"
        "                                      with the options of dcp.udp addresses\n"
        "The file name of a file address has at most 51 characters, without blanks or\n"
        "colons; a recording stops with a message when its limit is reached, and 0 is\n"
        "no limit. A destination file is made once the first unit is there, and not\n"
        "at all when its units would not fit (an AF packet over 1472 bytes to an\n"
        "address without .pft). In a capture each datagram has the time it would\n"
        "have been sent: a unit's calendar time, or with --pace a grid 400 ms apart\n"
        "without waiting, its fragments spread over 200 ms as a UDP destination\n"
        "spreads them. An existing file is overwritten only with --force; the\n"
        "source itself (also through a link) never is.\n"
        "\n"
        "Options:\n"
        "  -n, --count N        stop after N units\n"
        "  -t, --time SECONDS   stop after this time\n"
        "  -p, --pace           send one unit every 400 ms (on a fixed grid)\n"
        "  -I, --interface N    local interface index for a multicast source (default 0)\n"
        "      --port P         read a capture's datagrams to UDP port P (default: the\n"
        "                       port with the most DCP datagrams)\n"
        "  -q, --quiet          no progress line per 100 units\n"
        "  -v, --verbose        show the framework's own messages on standard error\n"
        "      --force          overwrite an existing destination file\n"
        "  -h, --help           show this text and exit\n"
        "  -V, --version        show the version and exit\n"
        "\n"
        "SIGINT or SIGTERM stop the copy cleanly; what was sent is complete. The\n"
        "numbers reported are of units really sent or recorded.\n"
        "Exit status: 0 done, 1 failure (also a recording without a unit, or a live\n"
        "source from which no unit arrived), 2 wrong command line (also a destination\n"
        "that is the source).\n");
}

std::string StatusText(int32_t aiStatus)
{
    return "status " + std::to_string(aiStatus) + ", " + StatusCodeName(aiStatus);
}

} // namespace

int CopyCommand::Parse(int aiArgc, char* apszArgv[])
{
    Settings& s = cSettings;
    OptionParser lParser(kProgram, PrintHelp);
    lParser.Add("count", 'n', true, [&s](const char* apszValue) {
        return ToolOptions::Unsigned(kProgram, "--count", apszValue, 1, UINT32_MAX, &s.miuCount);
    });
    lParser.Add("time", 't', true,
                [&s](const char* apszValue) { return ToolOptions::Seconds(kProgram, "--time", apszValue, &s.mdSeconds); });
    lParser.Flag("pace", 'p', &s.mbPace);
    lParser.Add("interface", 'I', true, [&s](const char* apszValue) {
        return ToolOptions::Unsigned(kProgram, "--interface", apszValue, 0, 9, &s.miuInterface);
    });
    lParser.Flag("quiet", 'q', &s.mbQuiet);
    lParser.Flag("verbose", 'v', &s.mbVerbose);
    lParser.Flag("force", 0, &s.mbForce);
    lParser.Add("port", 0, true, [&s](const char* apszValue) {
        return ToolOptions::Unsigned(kProgram, "--port", apszValue, 1, 65535, &s.miuPort);
    });
    std::vector<std::string> lArguments;
    const int liStatus = lParser.Parse(aiArgc, apszArgv, {"no source given", "no destination given"}, &lArguments);
    if (liStatus < 0) {
        s.mSource = lArguments[0];
        s.mDestination = lArguments[1];
    }
    return liStatus;
}

int CopyCommand::Run()
{
    const uint64_t liuCount = cSettings.miuCount;
    const double ldSeconds = cSettings.mdSeconds;
    const bool lbPace = cSettings.mbPace;
    const bool lbQuiet = cSettings.mbQuiet;
    const bool lbForce = cSettings.mbForce;
    const uint64_t liuInterface = cSettings.miuInterface;
    const uint64_t liuPort = cSettings.miuPort;
    const std::string& lSourceName = cSettings.mSource;
    // As given, for the messages; the address it stands for, for the sink.
    const std::string& lDestinationName = cSettings.mDestination;
    std::string lDestination;
    std::string lError;
    if (!MdiSink::Destination(lDestinationName, &lDestination, &lError)) {
        return ToolOptions::UsageError(kProgram, lError);
    }

    // A source that ends by itself: a recording or a capture.
    const std::string lRecordingPath = MdiSource::RecordingPath(lSourceName);
    const bool lbFinite = !lRecordingPath.empty();
    // A record limit of 0 is no limit; a live feed is then recorded until
    // a signal, --count or --time.
    if (!MdiSource::Check(lSourceName, &lError) || !MdiSink::Check(lDestination, &lError, true)) {
        return ToolOptions::RunError(kProgram, lError);
    }
    // Nothing is opened before the destination file is known to be safe to
    // write: the recording's own file would be emptied before it is read.
    const std::string lOutputPath = MdiSink::OutputPath(lDestination);
    if (!lOutputPath.empty()) {
        OutputTarget lTarget;
        if (!lTarget.Resolve(lOutputPath, &lError)) {
            return ToolOptions::RunError(kProgram, lError);
        }
        if (lbFinite && lTarget.IsSameFileAs(lRecordingPath)) {
            return ToolOptions::UsageError(kProgram, "the destination '" + lOutputPath + "' is the source itself");
        }
        if (lTarget.GetKind() == OutputTarget::Kind::DIRECTORY) {
            return ToolOptions::RunError(kProgram, "'" + lOutputPath + "' is a directory");
        }
        if (lTarget.GetKind() == OutputTarget::Kind::REGULAR && !lbForce) {
            return ToolOptions::RunError(kProgram, "'" + lOutputPath + "' exists; give --force to overwrite it");
        }
    }

    StopSignal::Install();
    ToolOutput::Begin(cSettings.mbVerbose);
    std::FILE* lpOut = ToolOutput::Out();

    MdiSource lSource(ToolOutput::Diagnostics());
    lSource.SetCapturePort(static_cast<uint32_t>(liuPort));
    MdiSink lSink(ToolOutput::Diagnostics());
    uint64_t liuMalformed = 0;
    if (!lSource.Open(lSourceName, static_cast<uint32_t>(liuInterface), &lError)) {
        ToolOutput::Exit(ToolOptions::RunError(kProgram, lError));
    }
    if (!lbFinite) {
        std::fprintf(lpOut, "Copying %s to %s\n", lSourceName.c_str(), lDestinationName.c_str());
    }
    const uint64_t liuStart = Clock::MonotonicMicros();
    const uint64_t liuDeadline = ldSeconds > 0 ? liuStart + static_cast<uint64_t>(ldSeconds * 1e6) : 0;
    // The first unit, read before the destination is opened, so that a
    // source without one (a text file, a silent feed) makes no file. A view
    // of the reader's buffer, valid until the next Next.
    std::unique_ptr<MDIUnit> lpFirst;
    if (!lSource.First(lpFirst, liuStart, liuDeadline, &StopSignal::Requested, &liuMalformed, &lError)) {
        lSource.Close();
        ToolOutput::Exit(ToolOptions::RunError(kProgram, lError));
    }
    if (!MdiSink::Fits(lDestination, lpFirst->GetSize(), &lError)) {
        lSource.Close();
        ToolOutput::Exit(ToolOptions::RunError(kProgram, lError));
    }
    if (!lSink.Open(lDestination, &lError, true)) {
        lSource.Close();
        ToolOutput::Exit(ToolOptions::RunError(kProgram, lError));
    }
    // A recording's own limit ends the copy when reached; a count given
    // on the command line may end it earlier.
    uint64_t liuLimit = liuCount;
    bool lbLimitIsRecord = false;
    if (lSink.IsFile() && lSink.RecordLimit() > 0 && (liuLimit == 0 || uint64_t(lSink.RecordLimit()) <= liuLimit)) {
        liuLimit = static_cast<uint64_t>(lSink.RecordLimit());
        lbLimitIsRecord = true;
    }

    if (lbFinite) {
        std::fprintf(lpOut, "Copying %s to %s\n", lSourceName.c_str(), lDestinationName.c_str());
    }
    uint64_t liuNextSend = 0;
    uint64_t liuCopied = 0; // handed to the sink
    int32_t liStatus = 0;
    bool lbRecordFull = false;

    while (!StopSignal::Requested() && liStatus == 0) {
        if (liuLimit != 0 && liuCopied >= liuLimit) {
            lbRecordFull = lbLimitIsRecord;
            break;
        }
        uint64_t liuNow = Clock::MonotonicMicros();
        if (liuDeadline != 0 && liuNow >= liuDeadline) {
            break;
        }
        std::unique_ptr<MDIUnit> lpUnit = std::move(lpFirst);
        if (!lpUnit) {
            int32_t liError = 0;
            MdiSource::Result lResult = lSource.Next(lpUnit, kPollMs, &liError);
            if (lResult == MdiSource::Result::END) {
                break;
            }
            if (lResult == MdiSource::Result::TIMEOUT) {
                continue;
            }
            if (lResult == MdiSource::Result::MALFORMED) {
                ++liuMalformed;
                continue;
            }
        }
        if (lbPace && lSink.IsCapture()) {
            // A capture is stamped on the grid, with no wait: nothing is on a
            // wire that needs the time.
            if (liuNextSend == 0) {
                liuNextSend = Clock::WallMicros();
            }
            lSink.SetUnitTime(liuNextSend);
            liuNextSend += kPeriodMicros;
        } else if (lbPace) {
            // Sends on a fixed 400 ms grid, so waiting never adds up to drift;
            // after a stall of more than a period the grid starts again from
            // now instead of catching up in a burst.
            liuNow = Clock::MonotonicMicros();
            if (liuNextSend == 0 || liuNow > liuNextSend + kPeriodMicros) {
                liuNextSend = liuNow;
            }
            if (!StopSignal::SleepUntilMicros(liuNextSend)) {
                break;
            }
            liuNextSend += kPeriodMicros;
        }
        liStatus = lSink.Send(lpUnit.get());
        if (liStatus == END_OF_FILE) {
            lbRecordFull = true;
            break;
        }
        ++liuCopied;
        if (!lbQuiet && liuCopied % 100 == 0) {
            std::fprintf(stderr, "%s: %llu units copied\n", kProgram, static_cast<unsigned long long>(liuCopied));
        }
    }
    lSource.Close();
    int32_t liLast = lSink.Close();
    // Not what was handed over: a full disk takes fewer.
    const uint64_t liuWritten = lSink.UnitsWritten();
    if (liStatus == 0 || liStatus == END_OF_FILE) {
        if (liLast == END_OF_FILE) {
            lbRecordFull = true;
        } else if (liLast != 0) {
            liStatus = liLast;
        }
    }
    if (liStatus != 0 && liStatus != END_OF_FILE) {
        const std::string lCause = MdiSink::SendFailureCause(liStatus);
        ToolOutput::Exit(ToolOptions::RunError(kProgram, "sending to '" + lDestinationName + "' failed (" +
                                                             StatusText(liStatus) + "); " +
                                                             std::to_string(liuWritten) + " of " +
                                                             std::to_string(liuCopied) + " units written" +
                                                             (lCause.empty() ? "" : ": " + lCause)));
    }
    if (lbRecordFull) {
        std::fprintf(lpOut, "%s: record limit reached: %llu units recorded in %s\n", kProgram,
                     static_cast<unsigned long long>(liuWritten), lSink.FileName().c_str());
    } else {
        std::fprintf(lpOut, "%s: %llu units copied from %s to %s%s\n", kProgram,
                     static_cast<unsigned long long>(liuWritten), lSourceName.c_str(), lDestinationName.c_str(),
                     StopSignal::Requested() ? " (stopped by signal)" : "");
    }
    if (liuMalformed != 0) {
        std::fprintf(lpOut, "%s: %llu malformed units dropped\n", kProgram,
                     static_cast<unsigned long long>(liuMalformed));
    }
    ToolOutput::Exit(0);
}
