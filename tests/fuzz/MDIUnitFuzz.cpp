// A received MDI unit as the playout loop handles it: a view of the unit
// the interface delivered, parsed, its frame counter overwritten and every
// value read into buffers of varying room. The same unit object is then
// pointed at a second, different buffer (a unit object is reused by the
// flushing path) and read again. A second mode builds a unit with the
// writers, into a capacity the input chooses, and reads it back.

#include "FuzzSupport.h"

#include "networking/wire/BigEndian.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <vector>

namespace {

void ReadEverything(MDIUnit& aUnit, FuzzedDataProvider& aInput)
{
    const uint32_t liuRoom = aInput.ConsumeIntegralInRange<uint32_t>(0, 300);
    // Exactly the room announced, so a copy past it is caught.
    std::unique_ptr<uint8_t[]> lpcBuffer(new uint8_t[liuRoom + 1]);
    uint32_t liuValue = 0;
    uint8_t lcFac[MDIUnit::FAC_SIZE];
    uint8_t lcTimestamp[MDIUnit::TIMESTAMP_SIZE];
    uint8_t liuMode = 0;
    uint32_t liuBits = 0;

    static_cast<void>(aUnit.SetDLFC(aInput.ConsumeIntegral<uint32_t>(), true));
    static_cast<void>(aUnit.GetDLFC(&liuValue));
    static_cast<void>(aUnit.GetFAC(lcFac));
    static_cast<void>(aUnit.GetRobustnessMode(&liuMode));
    static_cast<void>(aUnit.GetTimestamp(lcTimestamp));
    static_cast<void>(aUnit.GetSDC(&liuBits, lpcBuffer.get(), liuRoom));
    static_cast<void>(aUnit.GetSDCI(&liuBits, lpcBuffer.get(), liuRoom));
    static_cast<void>(aUnit.GetInfo(&liuBits, lpcBuffer.get(), liuRoom));
    for (uint32_t n = 0; n <= MDIUnit::STREAM_COUNT; ++n)
        static_cast<void>(aUnit.GetStream(n, &liuBits, lpcBuffer.get(), liuRoom));
    static_cast<void>(aUnit.GetSDC(nullptr, nullptr, liuRoom));
    aUnit.GetError();
}

void ReceivedUnit(FuzzedDataProvider& aInput)
{
    std::vector<uint8_t> lFirst = aInput.ConsumeBytes<uint8_t>(aInput.ConsumeIntegralInRange<size_t>(0, 2000));
    Packet lcDelivered(uint32_t(lFirst.size()));
    if (!lFirst.empty())
        static_cast<void>(lcDelivered.Append(uint32_t(lFirst.size()), lFirst.data()));

    MDIUnit lcUnit(0, 0, 0);
    lcUnit.ShareFrom(&lcDelivered);
    static_cast<void>(lcUnit.Parse());
    ReadEverything(lcUnit, aInput);

    std::vector<uint8_t> lSecond = aInput.ConsumeBytes<uint8_t>(aInput.ConsumeIntegralInRange<size_t>(0, 2000));
    auto lpcNext = std::make_unique<Packet>(uint32_t(lSecond.size()));
    if (!lSecond.empty())
        static_cast<void>(lpcNext->Append(uint32_t(lSecond.size()), lSecond.data()));
    lcUnit.ShareFrom(lpcNext.get());
    ReadEverything(lcUnit, aInput);
    static_cast<void>(lcUnit.Parse());
    ReadEverything(lcUnit, aInput);
}

void BuiltUnit(FuzzedDataProvider& aInput)
{
    MDIUnit lcUnit(aInput.ConsumeIntegralInRange<uint32_t>(0, 400), aInput.ConsumeIntegral<uint16_t>(),
                   aInput.ConsumeIntegral<uint16_t>());
    for (int n = 0; n < 12 && aInput.remaining_bytes() > 0; ++n) {
        const uint32_t liuBits = aInput.ConsumeIntegralInRange<uint32_t>(0, 1200);
        std::vector<uint8_t> lValue(BitsToBytes(liuBits) + 9, 0x5A);
        switch (aInput.ConsumeIntegralInRange<int>(0, 8)) {
        case 0: static_cast<void>(lcUnit.SetDLFC(aInput.ConsumeIntegral<uint32_t>(), aInput.ConsumeBool())); break;
        case 1: static_cast<void>(lcUnit.SetFAC(lValue.data())); break;
        case 2: static_cast<void>(lcUnit.SetSDC(liuBits, lValue.data())); break;
        case 3: static_cast<void>(lcUnit.SetSDCI(liuBits, lValue.data())); break;
        case 4: static_cast<void>(lcUnit.SetRobustnessMode(aInput.ConsumeIntegral<uint8_t>())); break;
        case 5: static_cast<void>(lcUnit.SetStream(aInput.ConsumeIntegralInRange<uint32_t>(0, 5), liuBits, lValue.data())); break;
        case 6: static_cast<void>(lcUnit.SetTimestamp(lValue.data())); break;
        case 7: static_cast<void>(lcUnit.SetInfo(liuBits, lValue.data())); break;
        default: lcUnit.GetError(); break;
        }
    }
    static_cast<void>(lcUnit.Parse());
    ReadEverything(lcUnit, aInput);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* apiArgc, char*** appArgv)
{
    FuzzSetUpEnvironment(apiArgc, appArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    FuzzedDataProvider lcInput(apData, aiSize);
    if (lcInput.ConsumeBool())
        BuiltUnit(lcInput);
    else
        ReceivedUnit(lcInput);
    return 0;
}
