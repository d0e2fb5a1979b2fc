// UDP datagrams through a receiving interface as mdiinfo pulls them: the
// input is a series of datagrams (two bytes of length, then the bytes; a
// length over 1472 is one the ring must refuse whole), sent to 127.0.0.1
// and taken through the UDP layer's ring, the PFT and AF layers and the
// interface's receive in the caller's thread, pulled by the tools' live
// source as mdiinfo pulls it. Every unit handed up came from at least one
// datagram, and is described as mdiinfo describes it.
//
// The interface is built anew for each input, so that nothing carries over
// to the next one; each input ends with two short waits on an empty socket.

#include "FuzzSupport.h"

#include "media/analysis/UnitDescription.h"
#include "media/endpoint/MdiSource.h"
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
    MdiSource lSource(sSilent);
    const std::string lAddress =
        std::string(lbPft ? "dcp.udp.pft://127.0.0.1:" : "dcp.udp://127.0.0.1:") + std::to_string(siPort);
    std::string lError;
    if (!lSource.Open(lAddress, 0, &lError)) {
        // Another process took the port: nothing to learn from this input.
        return 0;
    }
    for (const std::vector<uint8_t>& lDatagram : lDatagrams)
        static_cast<void>(send(siSender, lDatagram.data(), lDatagram.size(), 0));

    // As mdiinfo reads: the same unit and description each time round.
    std::unique_ptr<MDIUnit> lpUnit;
    UnitDescription lDescription;
    size_t liUnits = 0;
    int liQuiet = 0;
    // A datagram the ring refuses ends a call as a time-out does; two in a
    // row is an empty socket.
    for (size_t liCalls = 0; liCalls <= 2 * lDatagrams.size() + 1 && liQuiet < 2; ++liCalls) {
        int32_t liError = 0;
        const MdiSource::Result leResult = lSource.Next(lpUnit, 1, &liError);
        if (leResult == MdiSource::Result::END)
            break;
        liQuiet = leResult == MdiSource::Result::TIMEOUT ? liQuiet + 1 : 0;
        if (leResult == MdiSource::Result::TIMEOUT)
            continue;
        FuzzCheck(++liUnits <= lDatagrams.size());
        if (leResult != MdiSource::Result::UNIT)
            continue;
        FuzzTouch(lpUnit->View().Data(), lpUnit->GetSize());
        UnitDescription::Describe(*lpUnit, (liCalls & 1) == 0, &lDescription);
        FuzzCheck(lDescription.miuSize == lpUnit->GetSize());
        static_cast<void>(lDescription.Line());
    }
    lSource.Close();
    return 0;
}
