#include "player/PlayerCommandLine.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kUsageError = 2;

void PrintHelp()
{
    std::printf("Usage: mdiplayer [--help | --version]\n"
                "\n"
                "Plays a recorded MDI file to a DRM transmitter over UDP, one DRM\n"
                "transmission frame every 400 ms, in an endless loop. Press q to quit.\n"
                "\n"
                "Settings are read from the file \"VANTREL Ondolix.ini\" in the current\n"
                "directory, section [Settings]:\n"
                "  InputFileName=recording.mdi    recorded MDI file (no blank, no colon)\n"
                "  DrmOutputAddress=192.0.2.10    destination IPv4 address\n"
                "  DrmOutputPort=9998             destination UDP port, 1025 to 65535\n"
                "\n"
                "Options:\n"
                "  --help     show this text and exit\n"
                "  --version  show the version and exit\n"
                "\n"
                "Exit status: 0 after q (or SIGINT, SIGTERM, SIGHUP), 1 after a failure,\n"
                "2 for a wrong argument.\n");
}

} // namespace

bool PlayerCommandLine::Handle(int aiArgumentCount, char** apszArguments, int* apiStatus)
{
    if (aiArgumentCount <= 1) {
        return false;
    }
    const char* lpszArgument = apszArguments[1];
    if (aiArgumentCount == 2 && std::strcmp(lpszArgument, "--help") == 0) {
        PrintHelp();
        *apiStatus = 0;
    } else if (aiArgumentCount == 2 && std::strcmp(lpszArgument, "--version") == 0) {
        std::printf("mdiplayer %s\n", VERSION);
        *apiStatus = 0;
    } else {
        bool lbKnownFirst = std::strcmp(lpszArgument, "--help") == 0 || std::strcmp(lpszArgument, "--version") == 0;
        std::fprintf(stderr, "mdiplayer: unexpected argument '%s'\nUsage: mdiplayer [--help | --version]\n",
                     lbKnownFirst ? apszArguments[2] : lpszArgument);
        *apiStatus = kUsageError;
    }
    return true;
}
