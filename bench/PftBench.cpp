// Send plus receive of one 3600-byte AF packet through the PFT layer in its
// Reed-Solomon mode (E = 1, 11 fragments over UDP's limit), on one core,
// with the pauses between fragments left out. Variants: nothing lost, and
// as much as the code restores (E + 1 = 2 fragments given up). With nothing
// lost the receiver joins the 11 fragments without a decode; with two lost
// it decodes once the layer below has nothing more to give.
#include "networking/wire/AFPacket.h"
#include "networking/wire/CRC16Engine.h"
#include "networking/layers/Layer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kAfLength = 3600;

// Keeps copies of the fragments a layer sends and hands them back, in
// order, as the transport would; fragments listed in cDrop never arrive.
class Loopback : public Layer {
public:
    Loopback()
    {
        cMaxPacketSize = 1472;
        static_cast<void>(RegisterTag("AF"));
        static_cast<void>(RegisterTag("PF"));
    }

    Outcome Send(Packet* apPacket) override
    {
        cUnits.emplace_back(apPacket->View().Data(), apPacket->View().Data() + apPacket->GetSize());
        return SUCCESSFUL;
    }

    Outcome Receive(Packet* apPacket, uint32_t*, uint32_t) override
    {
        while (cNext < cUnits.size() && cNext < 64 && cDrop[cNext])
            ++cNext;
        if (cNext >= cUnits.size())
            return TIME_OUT;
        const std::vector<uint8_t>& u = cUnits[cNext++];
        cCurrent = std::make_unique<Packet>(uint32_t(u.size()));
        static_cast<void>(cCurrent->Append(uint32_t(u.size()), u.data()));
        cProtocol[0] = char(u[0]);
        cProtocol[1] = char(u[1]);
        cCurrent->SetProtocol(ProtocolName::Of(cProtocol));
        apPacket->ShareFrom(cCurrent.get());
        return SUCCESSFUL;
    }

    void Clear()
    {
        cUnits.clear();
        cNext = 0;
    }

    std::vector<std::vector<uint8_t>> cUnits;
    size_t cNext = 0;
    bool cDrop[64] = {};

private:
    std::unique_ptr<Packet> cCurrent;
    char cProtocol[3] = {0, 0, 0};
};

void RoundTrip(benchmark::State& state, std::vector<size_t> aLost)
{
    Loopback wire;
    PFTLayer tx;
    tx.SetClock(MonotonicClock::Unpaced());
    tx.SetLowerLayer(&wire);
    tx.SetMode(PFTLayer::PFT_FEC);
    tx.SetSupportedErrors(1);
    static_cast<void>(tx.RegisterTag("AF"));
    PFTLayer rx;
    rx.SetLowerLayer(&wire);
    rx.SetMode(PFTLayer::PFT_FEC);
    static_cast<void>(rx.RegisterTag("AF"));

    // A whole AF packet with its CRC: the receiver checks what it rebuilds.
    std::vector<uint8_t> payload(kAfLength - AFPacket::HEADER_SIZE - AFPacket::CRC_SIZE);
    for (uint32_t n = 0; n < payload.size(); ++n)
        payload[n] = uint8_t(n * 131 + 7);
    CRC16Engine crc(0x1021, true);
    AFPacket unit(kAfLength, 1, 0);
    unit.SetCrcEngine(&crc);
    static_cast<void>(unit.SetPayload(uint32_t(payload.size()), payload.data()));
    unit.SetPayloadProtocol("T");
    static_cast<void>(unit.BuildHeader(0, 1));
    static_cast<void>(unit.WriteCrc(1));
    unit.SetProtocol("AF");
    const std::vector<uint8_t> af(unit.View().Data(), unit.View().Data() + unit.GetSize());

    for (size_t j : aLost)
        wire.cDrop[j] = true;
    bool ok = true;
    size_t perPacket = 0;
    for (auto _ : state) {
        // After each packet the receiver expects the next Pseq, which is
        // what the sender uses next.
        wire.Clear();
        static_cast<void>(tx.Send(&unit));
        perPacket = wire.cUnits.size();
        Packet out(0);
        uint32_t timeout = 0;
        ok = ok && rx.Receive(&out, &timeout, 0) == SUCCESSFUL && out.GetSize() == kAfLength &&
             std::memcmp(out.View().Data(), af.data(), kAfLength) == 0;
    }
    state.counters["fragments"] = double(perPacket);
    state.counters["ok"] = ok ? 1 : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * kAfLength);
}

} // namespace

BENCHMARK_CAPTURE(RoundTrip, nothing_lost, std::vector<size_t>{});
BENCHMARK_CAPTURE(RoundTrip, two_fragments_lost, std::vector<size_t>{2, 5});

BENCHMARK_MAIN();
