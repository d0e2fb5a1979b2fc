// unit_receiver ADDRESS COUNT [SECONDS]
//
// Receives MDI units from a DCP address and prints one line per unit, until
// COUNT units have arrived or SECONDS (default 30) have passed, for example
//   unit_receiver dcp.udp.pft://any:9998 20
// Exit status 0 when COUNT units arrived, 1 otherwise.

#include "networking/interface/DRMNetworkInterface.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: unit_receiver ADDRESS COUNT [SECONDS]\n");
        return 2;
    }
    // Line by line, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* lpszAddress = argv[1];
    const auto liuCount = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto lDeadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 30);

    // 0: a receiving interface. Its task pulls units up the stack into the
    // "DMDI" queue; ReceiveMDI waits at most the network delay for one.
    DRMNetworkInterface lInterface(0, DRMNetworkInterface::MIN_NETWORK_DELAY_MS);
    if (lInterface.Open(lpszAddress) != SUCCESSFUL || lInterface.EnableMDI() != SUCCESSFUL ||
        lInterface.Start() == FAILED) {
        const int32_t liStatus = lInterface.GetStatus();
        std::fprintf(stderr, "unit_receiver: cannot receive from '%s': status %d (%s)\n", lpszAddress,
                     static_cast<int>(liStatus), StatusCodeName(liStatus));
        return 1;
    }
    std::printf("listening on %s\n", lpszAddress);

    uint32_t liuReceived = 0;
    while (liuReceived < liuCount && std::chrono::steady_clock::now() < lDeadline) {
        // A fresh unit each time: it becomes a view of the packet the
        // interface holds, valid until the next ReceiveMDI, and Parse keeps
        // what it found in a unit.
        MDIUnit lUnit(0);
        const Outcome lResult = lInterface.ReceiveMDI(&lUnit);
        if (lResult == TIME_OUT) {
            continue;
        }
        if (lResult != SUCCESSFUL) {
            std::fprintf(stderr, "unit_receiver: %s\n", StatusCodeName(lInterface.GetStatus()));
            continue;
        }
        if (lUnit.Parse() != SUCCESSFUL) {
            std::printf("malformed unit: %s\n", StatusCodeName(lUnit.GetError()));
            continue;
        }
        uint32_t liuDlfc = 0;
        // Items the unit lacks read as zeros.
        static_cast<void>(lUnit.GetDLFC(&liuDlfc));
        uint8_t lcText[64] = {};
        uint32_t liuBits = 0;
        static_cast<void>(lUnit.GetStream(0, &liuBits, lcText, sizeof lcText - 1));
        const uint32_t liuBytes = liuBits / 8 < sizeof lcText - 1 ? liuBits / 8 : sizeof lcText - 1;
        std::printf("dlfc %u: %u bytes, stream 0 '%.*s'\n", liuDlfc, lUnit.GetSize(), static_cast<int>(liuBytes),
                    reinterpret_cast<const char*>(lcText));
        ++liuReceived;
    }

    lInterface.Stop();
    std::printf("received %u of %u units\n", liuReceived, liuCount);
    return liuReceived == liuCount ? 0 : 1;
}
