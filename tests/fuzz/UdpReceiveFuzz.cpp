// UDP datagrams through a receiving interface as mdiinfo pulls them: the
// input is a series of datagrams (two bytes of length, then the bytes; a
// length over 1472 is one the ring must refuse whole), sent to 127.0.0.1
// and taken through the UDP layer's ring, the PFT and AF layers and the
// interface's receive in the caller's thread. Every unit handed up came
// from at least one datagram, and reads as mdiinfo reads it.
//
// The interface is built anew for each input, so that nothing carries over
// to the next one; each input ends with one short wait on an empty socket.

#include "FuzzSupport.h"

#include "media/analysis/UnitDescription.h"
#include "networking/interface/DRMNetworkInterface.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "support/FreeUdpPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Silent : public DiagnosticsSink {
public:
    void Console(const char*, bool) override {}
    void Trace(const char*) override {}
};

// Room for them all in the smallest receive buffer a kernel gives.
constexpr size_t MAX_DATAGRAMS = 32;
constexpr size_t MAX_LENGTH = 2047;

int siPort = 0;
int siSender = -1;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* apiArgc, char*** appArgv)
{
    FuzzSetUpEnvironment(apiArgc, appArgv);
    siPort = FreeUdpPort();
    siSender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in lTo{};
    lTo.sin_family = AF_INET;
    lTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lTo.sin_port = htons(uint16_t(siPort));
    if (siPort == 0 || siSender < 0 || connect(siSender, reinterpret_cast<sockaddr*>(&lTo), sizeof lTo) != 0) {
        std::perror("fuzz sender");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    if (aiSize < 1)
        return 0;
    const bool lbPft = (apData[0] & 1) == 0;
    std::vector<std::vector<uint8_t>> lDatagrams;
    for (size_t i = 1; i + 2 <= aiSize && lDatagrams.size() < MAX_DATAGRAMS;) {
        size_t liLength = ((size_t(apData[i]) << 8) | apData[i + 1]) & MAX_LENGTH;
        i += 2;
        if (liLength > aiSize - i)
            liLength = aiSize - i;
        lDatagrams.emplace_back(apData + i, apData + i + liLength);
        i += liLength;
    }

    static Silent sSilent;
    DRMNetworkInterface lInterface(0, DRMNetworkInterface::MIN_NETWORK_DELAY_MS, sSilent);
    const std::string lAddress =
        std::string(lbPft ? "dcp.udp.pft://127.0.0.1:" : "dcp.udp://127.0.0.1:") + std::to_string(siPort);
    if (lInterface.Open(lAddress.c_str(), 0) != SUCCESSFUL || lInterface.EnableMDI() != SUCCESSFUL) {
        // Another process took the port: nothing to learn from this input.
        lInterface.Stop();
        return 0;
    }
    for (const std::vector<uint8_t>& lDatagram : lDatagrams)
        static_cast<void>(send(siSender, lDatagram.data(), lDatagram.size(), 0));

    size_t liUnits = 0;
    for (size_t liCalls = 0; liCalls <= lDatagrams.size(); ++liCalls) {
        MDIUnit lUnit(0, 0, 0);
        uint32_t liuTimeout = 1;
        const Outcome lResult = lInterface.ReceiveHere(&lUnit, &liuTimeout, lInterface.cMDIIndex);
        if (lResult == TIME_OUT)
            break;
        if (lResult != SUCCESSFUL)
            continue;
        FuzzCheck(++liUnits <= lDatagrams.size());
        FuzzTouch(lUnit.cBuffer, lUnit.GetSize());
        if (lUnit.Parse() == SUCCESSFUL) {
            const UnitDescription lDescription = UnitDescription::FromUnit(lUnit, true);
            FuzzCheck(lDescription.miuSize == lUnit.GetSize());
            static_cast<void>(lDescription.Line());
        }
    }
    lInterface.Stop();
    return 0;
}
