// What interleaving buys against bursts of loss: AF packets sent through a
// PFT layer with FEC at each interleaving depth, runs of datagrams dropped
// from the wire at fixed places, the rest joined by a receiving PFT layer.
// Prints, per depth and burst length, the packets rebuilt byte for byte and
// the delay the depth costs (each packet complete K-1 sends late).
//
//   bench_InterleaveBurstBench [--packets N] [--strength E]
//
// No clock is waited on: the layers' pauses go to a recording clock.

#include "networking/layers/PFTLayer.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "support/PftFragments.h"
#include "support/ScriptedLayer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Every datagram the sender put out, in order.
std::vector<Bytes> Send(const std::vector<Bytes>& aPackets, uint32_t aiuStrength, uint32_t aiuDepth)
{
    ScriptedLayer lWire(1472);
    pfttest::SleepRecorder lClock;
    PFTLayer lTx;
    lTx.SetClock(lClock);
    lTx.SetLowerLayer(&lWire);
    lTx.SetMode(PFTLayer::PFT_FEC);
    lTx.SetSupportedErrors(aiuStrength);
    lTx.SetInterleave(aiuDepth);
    static_cast<void>(lTx.RegisterTag("AF"));
    for (const Bytes& lAf : aPackets) {
        Packet lUnit(uint32_t(lAf.size()));
        static_cast<void>(lUnit.Append(uint32_t(lAf.size()), lAf.data()));
        lUnit.cProtocol = "AF";
        static_cast<void>(lTx.Send(&lUnit));
    }
    static_cast<void>(lTx.Flush());
    std::vector<Bytes> lSent;
    for (const auto& lDatagram : lWire.cSent)
        lSent.push_back(lDatagram.mBytes);
    return lSent;
}

// Packets the receiver hands up that are among those sent.
size_t Rebuilt(const std::vector<Bytes>& aWire, const std::set<Bytes>& aSent)
{
    ScriptedLayer lWire;
    lWire.AddUnits(aWire);
    pfttest::SleepRecorder lClock;
    PFTLayer lRx;
    lRx.SetClock(lClock);
    lRx.SetLowerLayer(&lWire);
    lRx.SetMode(PFTLayer::PFT_FEC);
    static_cast<void>(lRx.RegisterTag("AF"));
    std::set<Bytes> lGot;
    for (;;) {
        Packet lOut(0);
        uint32_t liuTimeout = 0;
        if (lRx.Receive(&lOut, &liuTimeout, 0) != SUCCESSFUL)
            break;
        Bytes lBytes(lOut.cBuffer, lOut.cBuffer + lOut.GetSize());
        if (aSent.count(lBytes) != 0)
            lGot.insert(lBytes);
    }
    return lGot.size();
}

} // namespace

int main(int aiArgc, char** apszArgv)
{
    size_t liuPackets = 300;
    uint32_t liuStrength = 2;
    for (int i = 1; i + 1 < aiArgc; i += 2) {
        if (std::strcmp(apszArgv[i], "--packets") == 0)
            liuPackets = std::strtoul(apszArgv[i + 1], nullptr, 10);
        else if (std::strcmp(apszArgv[i], "--strength") == 0)
            liuStrength = uint32_t(std::strtoul(apszArgv[i + 1], nullptr, 10));
    }
    // Units of a 64-QAM multiplex: about 3000 bytes each.
    std::vector<Bytes> lPackets;
    std::set<Bytes> lSent;
    for (size_t n = 0; n < liuPackets; ++n) {
        lPackets.push_back(pfttest::AfPacketOfSize(2900 + (n % 7) * 30, uint16_t(n), uint32_t(n * 13 + 5)));
        lSent.insert(lPackets.back());
    }
    std::printf("PFT FEC strength %u, %zu packets of about 3000 bytes, 1472-byte datagrams\n", liuStrength,
                liuPackets);
    std::printf("one burst of B datagrams lost in every 50; packets rebuilt (of %zu):\n\n", liuPackets);
    std::printf("%-6s %-14s", "depth", "delay (sends)");
    const size_t kBursts[] = {0, 2, 4, 8, 16, 24};
    for (size_t liuBurst : kBursts)
        std::printf(" %7s", ("B=" + std::to_string(liuBurst)).c_str());
    std::printf("\n");
    for (uint32_t liuDepth : {1u, 2u, 4u, 8u}) {
        const std::vector<Bytes> lWire = Send(lPackets, liuStrength, liuDepth);
        std::printf("%-6u %-14u", liuDepth, liuDepth - 1);
        for (size_t liuBurst : kBursts) {
            std::vector<Bytes> lSurvivors;
            for (size_t i = 0; i < lWire.size(); ++i) {
                if (i % 50 >= liuBurst)
                    lSurvivors.push_back(lWire[i]);
            }
            std::printf(" %7zu", Rebuilt(lSurvivors, lSent));
        }
        std::printf("\n");
    }
    return 0;
}
