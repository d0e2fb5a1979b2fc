#include "media/cli/GenerateCommand.h"

#include "networking/transport/FileLayer.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "media/cli/OptionParser.h"
#include "media/cli/OutputTarget.h"
#include "media/cli/StopSignal.h"
#include "media/cli/ToolOptions.h"
#include "media/cli/ToolOutput.h"
#include "media/endpoint/MdiSink.h"
#include "media/multiplex/SdciLayout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kProgram = "mdigen";

void PrintHelp()
{
    std::printf(
        "Usage: mdigen OUT [options]\n"
        "\n"
        "Writes a synthetic MDI recording of DRM transmission frames to the file OUT,\n"
        "as the player and dcpcopy record them (timestamped DCP records). Every unit\n"
        "holds the items *ptr, dlfc, fac_, sdci (the multiplex description of its\n"
        "streams: protection levels, then the lengths of parts A and B of each), robm\n"
        "and its streams, and the first frame of each super-frame an sdc_ item; the\n"
        "content is the same for the same options and seed. The FAC and SDC describe\n"
        "the services (by default one audio service labelled MDIGEN TEST, ID D00001):\n"
        "the SDC block has the mode's exact size and carries the multiplex\n"
        "description, labels, audio and application information, language and\n"
        "country, and the time at each whole minute (from 2027-01-01 00:00 UTC),\n"
        "over several super-frames where one block is too small. An audio service's\n"
        "stream holds AAC super-frames of silent frames, a data service's stream\n"
        "packets with their CRCs, a stream of no service bytes from the seed.\n"
        "\n"
        "Options:\n"
        "  -n, --units N             units to write (default 150, one minute)\n"
        "  -o, --occupancy N         spectrum occupancy 0..5: 4.5, 5, 9, 10, 18, 20 kHz\n"
        "                            (default 3, 10 kHz)\n"
        "  -r, --robustness MODE     robustness mode A, B, C or D (default B)\n"
        "      --sdc-mode MODE       SDC mode 16qam or 4qam (default 16qam)\n"
        "      --msc-mode MODE       MSC mode 64qam, hier-i, hier-iq or 16qam (default 64qam)\n"
        "  -i, --interleaving DEPTH  long (2 s) or short (400 ms) (default long)\n"
        "      --first-identity N    FAC identity of the first unit, 0..2 (default 0);\n"
        "                            identities then cycle 0, 1, 2\n"
        "  -s, --streams N           MSC streams per unit, 1..4 (default 2)\n"
        "  -b, --stream-bytes N      bytes per stream, 1..8190 (default 1200; 4095 with\n"
        "                            a hierarchical MSC; an audio stream at least 36, a\n"
        "                            data stream 4). A unit, all its items, has at most\n"
        "                            %u bytes, %u with --no-pft; one above 1444 bytes\n"
        "                            takes several PFT fragments over UDP\n"
        "      --services LIST       the service on each stream from stream 0, audio or\n"
        "                            data, comma separated (default audio; at most as\n"
        "                            many as streams)\n"
        "      --labels LIST         their labels, 1 to 16 bytes each, comma separated\n"
        "                            (default MDIGEN TEST, MDIGEN TEST 2, ...)\n"
        "      --service-ids LIST    their 24-bit service IDs in hexadecimal (default\n"
        "                            D00001, D00002, ...)\n"
        "      --language CODE       the services' language, ISO 639-2 (default eng)\n"
        "      --country CODE        their country, ISO 3166 (default gb)\n"
        "      --sdc                 add the sdc_ item (the default)\n"
        "      --no-sdc              leave it out\n"
        "      --tist                add a tist (timestamp) item\n"
        "      --info                add an info item\n"
        "      --no-pft              record bare AF packets instead of PFT fragments\n"
        "  -f, --fec                 PFT fragments with Reed-Solomon FEC\n"
        "      --seed N              content seed (default 1)\n"
        "      --force               overwrite an existing file OUT, or write to a device\n"
        "  -h, --help                show this text and exit\n"
        "  -V, --version             show the version and exit\n"
        "\n"
        "Robustness modes C and D take spectrum occupancies 3 and 5 only.\n"
        "Recordings of more than %u bytes cannot be loaded by the player.\n"
        "A file OUT is made whole under a temporary name and then renamed; an\n"
        "existing one is replaced only with --force. A symbolic link OUT is followed:\n"
        "its target is written and the link stays. A FIFO is written directly, a\n"
        "device too, but only with --force.\n"
        "Exit status: 0 written, 1 failure (a write error too), 2 wrong command line.\n",
        UnitGenerator::MAX_UNIT_SIZE, UnitGenerator::MAX_BARE_UNIT_SIZE, FileLayer::MAX_FILE_SIZE);
}

// A number option into a field of the settings.
template <class Field>
OptionParser::Handler Number(const char* apszOption, uint64_t aiuMin, uint64_t aiuMax, Field* apField)
{
    return [=](const char* apszValue) {
        uint64_t liuValue = 0;
        if (!ToolOptions::Unsigned(kProgram, apszOption, apszValue, aiuMin, aiuMax, &liuValue)) {
            return false;
        }
        *apField = static_cast<Field>(liuValue);
        return true;
    };
}

// A word option: the index of the word chosen, through aSet.
template <int Count, class Set>
OptionParser::Handler Choice(const char* apszOption, const char* const (&aWords)[Count], const char* apszChoices,
                             Set aSet)
{
    return [=, &aWords](const char* apszValue) {
        int liIndex = 0;
        if (!ToolOptions::Word(kProgram, apszOption, apszValue, aWords, Count, apszChoices, &liIndex)) {
            return false;
        }
        aSet(liIndex);
        return true;
    };
}

const char* const kRobustness[] = {"A", "B", "C", "D"};
const char* const kSdcModes[] = {"16qam", "4qam"};
const char* const kMscModes[] = {"64qam", "hier-i", "hier-iq", "16qam"};
const char* const kDepths[] = {"long", "short"};

} // namespace

int GenerateCommand::Parse(int aiArgc, char* apszArgv[])
{
    Settings& s = cSettings;
    UnitGenerator::Settings& u = s.mUnits;
    OptionParser lParser(kProgram, PrintHelp);
    lParser.Add("units", 'n', true, Number("--units", 1, 1000000, &s.miuUnits));
    lParser.Add("occupancy", 'o', true, Number("--occupancy", 0, 5, &u.miuSpectrumOccupancy));
    lParser.Add("robustness", 'r', true, Choice("--robustness", kRobustness, "A, B, C or D", [&u](int aiIndex) {
                    u.miuRobustness = uint8_t(aiIndex);
                }));
    lParser.Add("sdc-mode", 0, true,
                Choice("--sdc-mode", kSdcModes, "16qam or 4qam", [&u](int aiIndex) { u.mbSdc4Qam = aiIndex == 1; }));
    lParser.Add("msc-mode", 0, true,
                Choice("--msc-mode", kMscModes, "64qam, hier-i, hier-iq or 16qam",
                       [&u](int aiIndex) { u.miuMscMode = uint8_t(aiIndex); }));
    lParser.Add("interleaving", 'i', true, Choice("--interleaving", kDepths, "long or short", [&u](int aiIndex) {
                    u.mbShortInterleaving = aiIndex == 1;
                }));
    lParser.Add("first-identity", 0, true, Number("--first-identity", 0, 2, &u.miuFirstIdentity));
    lParser.Add("streams", 's', true, Number("--streams", 1, 4, &u.miuStreams));
    // The sdci item gives a stream's length in two parts of 12 bits.
    lParser.Add("stream-bytes", 'b', true,
                Number("--stream-bytes", 1, SdciLayout::MAX_STREAM_BYTES, &u.miuStreamBytes));
    u.mbSdc = true;
    lParser.Flag("sdc", 0, &u.mbSdc);
    lParser.Add("no-sdc", 0, false, [&u](const char*) {
        u.mbSdc = false;
        return true;
    });
    ServiceOptions& lServices = s.mServices;
    lParser.Add("services", 0, true, [&lServices](const char* apszValue) {
        lServices.mKinds = apszValue;
        return true;
    });
    lParser.Add("labels", 0, true, [&lServices](const char* apszValue) {
        lServices.mLabels = apszValue;
        return true;
    });
    lParser.Add("service-ids", 0, true, [&lServices](const char* apszValue) {
        lServices.mIds = apszValue;
        return true;
    });
    lParser.Add("language", 0, true, [&lServices](const char* apszValue) {
        lServices.mLanguage = apszValue;
        return true;
    });
    lParser.Add("country", 0, true, [&lServices](const char* apszValue) {
        lServices.mCountry = apszValue;
        return true;
    });
    lParser.Flag("tist", 0, &u.mbTimestamp);
    lParser.Flag("info", 0, &u.mbInfo);
    lParser.Add("no-pft", 0, false, [&s](const char*) {
        s.mbPft = false;
        return true;
    });
    lParser.Flag("fec", 'f', &s.mbFec);
    lParser.Add("seed", 0, true, Number("--seed", 0, 0xFFFFFFFFu, &u.miuSeed));
    lParser.Flag("force", 0, &s.mbForce);
    std::vector<std::string> lArguments;
    const int liStatus = lParser.Parse(aiArgc, apszArgv, {"no output file given"}, &lArguments);
    if (liStatus < 0) {
        s.mOut = lArguments[0];
        if (!s.mServices.Build(kProgram, &u.mServices)) {
            return ToolOptions::USAGE_ERROR;
        }
    }
    return liStatus;
}

int GenerateCommand::Run()
{
    const UnitGenerator::Settings& lSettings = cSettings.mUnits;
    const uint64_t liuUnits = cSettings.miuUnits;
    const bool lbPft = cSettings.mbPft;
    const bool lbFec = cSettings.mbFec;
    const bool lbForce = cSettings.mbForce;
    if (lbFec && !lbPft) {
        return ToolOptions::UsageError(kProgram, "--fec needs PFT fragments; leave out --no-pft");
    }
    UnitGenerator lGenerator(lSettings);
    const std::string lProblem = lGenerator.Problem();
    if (!lProblem.empty()) {
        return ToolOptions::UsageError(kProgram, lProblem);
    }
    // Checked here with the framing chosen, so that no write fails later.
    const uint32_t liuLimit = lbPft ? UnitGenerator::MAX_UNIT_SIZE : UnitGenerator::MAX_BARE_UNIT_SIZE;
    if (lGenerator.MaxUnitSize() > liuLimit) {
        return ToolOptions::UsageError(kProgram, "units of " + std::to_string(lGenerator.MaxUnitSize()) +
                                                     " bytes are too large; at most " + std::to_string(liuLimit) +
                                                     (lbPft ? "" : " with --no-pft") +
                                                     " (fewer streams or fewer bytes per stream)");
    }

    const std::string& lOut = cSettings.mOut;
    if (lOut.empty()) {
        return ToolOptions::UsageError(kProgram, "the output file name is empty");
    }
    if (lOut.back() == '/') {
        return ToolOptions::UsageError(kProgram, "'" + lOut + "' names a directory, not a file");
    }
    // Links are followed so that the file they name is written and they
    // stay links; an existing file is replaced only when asked to.
    OutputTarget lTarget;
    std::string lError;
    if (!lTarget.Resolve(lOut, &lError)) {
        return ToolOptions::RunError(kProgram, lError);
    }
    if (lTarget.GetKind() == OutputTarget::Kind::DIRECTORY) {
        return ToolOptions::RunError(kProgram, "'" + lOut + "' is a directory");
    }
    if (lTarget.GetKind() == OutputTarget::Kind::REGULAR && !lbForce) {
        return ToolOptions::RunError(kProgram, "'" + lOut + "' exists; give --force to overwrite it");
    }
    // A device takes what is written for good (a disk, a terminal): only
    // when asked to, as for a file.
    if (lTarget.IsDevice() && !lbForce) {
        return ToolOptions::RunError(kProgram, "'" + lOut + "' is a device; give --force to write to it");
    }
    // A device or a FIFO is written as it is: a temporary file renamed over
    // it would replace it with a regular file.
    const bool lbDirect = lTarget.GetKind() == OutputTarget::Kind::OTHER;

    StopSignal::Install();
    ToolOutput::Begin(false);
    std::string lAddressName;
    std::string lName;
    const std::string lTemporary = ".mdigen-" + std::to_string(getpid()) + ".tmp";
    int liDirect = -1;
    if (lbDirect) {
        // The address grammar takes no blank and no colon, and at most 51
        // characters: the file is handed over as an open descriptor.
        {
            // A FIFO blocks the open until it has a reader.
            StopSignal::BlockingCall lBlocking;
            liDirect = open(lTarget.Path().c_str(), O_WRONLY | O_CLOEXEC);
        }
        if (liDirect < 0) {
            ToolOutput::Exit(ToolOptions::RunError(kProgram, "cannot write '" + lOut + "': " + std::strerror(errno)));
        }
        lAddressName = "/dev/fd/" + std::to_string(liDirect);
    } else {
        // Recorded in the target's directory under a short temporary name,
        // then given its real name.
        const std::string& lPath = lTarget.Path();
        std::string lDirectory = ".";
        lName = lPath;
        const size_t liSlash = lPath.rfind('/');
        if (liSlash != std::string::npos) {
            lDirectory = liSlash == 0 ? "/" : lPath.substr(0, liSlash);
            lName = lPath.substr(liSlash + 1);
        }
        if (chdir(lDirectory.c_str()) != 0) {
            ToolOutput::Exit(ToolOptions::RunError(kProgram, "cannot enter the directory '" + lDirectory + "': " +
                                                                 std::strerror(errno)));
        }
        lAddressName = lTemporary;
    }
    std::string lAddress = std::string(lbPft ? "dcp.file.pft:" : "dcp.file:") + lAddressName + ":" +
                           std::to_string(liuUnits) + ":0" + (lbFec ? "?fec=1" : "");
    MdiSink lSink(ToolOutput::Diagnostics());
    if (!lSink.Open(lAddress, &lError)) {
        ToolOutput::Exit(ToolOptions::RunError(kProgram, lError));
    }
    int32_t liStatus = 0;
    for (uint32_t i = 0; i < liuUnits && liStatus == 0 && !StopSignal::Requested(); ++i) {
        std::unique_ptr<MDIUnit> lpUnit = lGenerator.Make(i);
        if (!lpUnit) {
            ToolOutput::Exit(ToolOptions::RunError(kProgram, "unit " + std::to_string(i) + " could not be built"));
        }
        liStatus = lSink.Send(lpUnit.get());
    }
    int32_t liLast = lSink.Close();
    if (liStatus == 0) {
        liStatus = liLast;
    }
    const uint64_t liuWritten = lSink.UnitsWritten();
    if (lbDirect) {
        close(liDirect);
    } else if (liStatus != 0 || StopSignal::Requested()) {
        unlink(lTemporary.c_str());
    }
    if (liStatus != 0) {
        ToolOutput::Exit(ToolOptions::RunError(kProgram, "writing '" + lOut + "' failed (status " +
                                                             std::to_string(liStatus) + ", " +
                                                             StatusCodeName(liStatus) + ") after " +
                                                             std::to_string(liuWritten) + " units"));
    }
    if (StopSignal::Requested()) {
        const std::string lWhat = lbDirect ? "they were written to " + lOut : "nothing written";
        std::fprintf(stderr, "%s: stopped after %llu units; %s\n", kProgram,
                     static_cast<unsigned long long>(liuWritten), lWhat.c_str());
        ToolOutput::Exit(ToolOptions::RUN_ERROR);
    }
    if (lbDirect) {
        std::fprintf(ToolOutput::Out(), "%s: %llu units written to %s\n", kProgram,
                     static_cast<unsigned long long>(liuWritten), lOut.c_str());
        ToolOutput::Exit(0);
    }
    // The file replaced keeps its permissions.
    if (lTarget.GetKind() == OutputTarget::Kind::REGULAR) {
        chmod(lTemporary.c_str(), lTarget.Mode());
    }
    if (rename(lTemporary.c_str(), lName.c_str()) != 0) {
        int liError = errno;
        unlink(lTemporary.c_str());
        ToolOutput::Exit(ToolOptions::RunError(kProgram, "cannot write '" + lOut + "': " + std::strerror(liError)));
    }
    struct stat lInfo {};
    long long llBytes = stat(lName.c_str(), &lInfo) == 0 ? static_cast<long long>(lInfo.st_size) : -1;
    std::fprintf(ToolOutput::Out(), "%s: %llu units, %lld bytes written to %s\n", kProgram,
                 static_cast<unsigned long long>(liuWritten), llBytes, lOut.c_str());
    if (llBytes > static_cast<long long>(FileLayer::MAX_FILE_SIZE)) {
        std::fprintf(stderr, "%s: warning: recordings above %u bytes cannot be loaded for playback\n", kProgram,
                     FileLayer::MAX_FILE_SIZE);
    }
    ToolOutput::Exit(0);
}
