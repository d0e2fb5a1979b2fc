// What mdiinfo does with the multiplex inside units it did not make: a run
// of units, each with a FAC, an sdc_ item (its CRC made to hold half of the
// time, so that its entities are read), an sdci item and streams from the
// input, parsed and checked one after the other, so that an SDC's audio or
// application information from one unit steers the stream checks of the
// next; then the summary in text and JSON.

#include "FuzzSupport.h"

#include "media/analysis/MultiplexCheck.h"
#include "media/analysis/UnitDescription.h"
#include "media/multiplex/SdcBlock.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    FuzzedDataProvider lInput(apData, aiSize);
    MultiplexCheck lCheck;
    for (int u = 0; u < 4 && lInput.remaining_bytes() > 0; ++u) {
        auto lpUnit = std::make_unique<MDIUnit>(12000, 0, 0);
        std::vector<uint8_t> lFac = lInput.ConsumeBytes<uint8_t>(9);
        lFac.resize(9, 0);
        std::vector<uint8_t> lSdc = lInput.ConsumeBytes<uint8_t>(lInput.ConsumeIntegralInRange<size_t>(0, 220));
        if (lSdc.size() >= 3 && lInput.ConsumeBool()) {
            const uint16_t liuCrc = SdcBlock::Crc(lSdc.data(), uint32_t(lSdc.size()));
            lSdc[lSdc.size() - 2] = uint8_t(liuCrc >> 8);
            lSdc[lSdc.size() - 1] = uint8_t(liuCrc);
        }
        std::vector<uint8_t> lSdci = lInput.ConsumeBytes<uint8_t>(lInput.ConsumeIntegralInRange<size_t>(0, 16));
        static_cast<void>(lpUnit->SetDLFC(uint32_t(u), false));
        static_cast<void>(lpUnit->SetFAC(lFac.data()));
        if (!lSdc.empty()) {
            static_cast<void>(lpUnit->SetSDC(uint32_t(lSdc.size()) * 8, lSdc.data()));
        }
        static_cast<void>(lpUnit->SetSDCI(uint32_t(lSdci.size()) * 8, lSdci.data()));
        static_cast<void>(lpUnit->SetRobustnessMode(lInput.ConsumeIntegralInRange<uint8_t>(0, 5)));
        const uint32_t liuStreams = lInput.ConsumeIntegralInRange<uint32_t>(0, 4);
        for (uint32_t s = 0; s < liuStreams; ++s) {
            std::vector<uint8_t> lStream = lInput.ConsumeBytes<uint8_t>(lInput.ConsumeIntegralInRange<size_t>(0, 1500));
            static_cast<void>(lpUnit->SetStream(s, uint32_t(lStream.size()) * 8, lStream.data()));
        }
        // As received: parsed afresh from its bytes.
        std::vector<uint8_t> lBytes(lpUnit->View().Data(), lpUnit->View().Data() + lpUnit->GetSize());
        MDIUnit lReceived(0, 0, 0);
        lReceived.ShareView(ByteView(lBytes.data(), uint32_t(lBytes.size()), uint32_t(lBytes.size())));
        if (lReceived.Parse() != SUCCESSFUL) {
            continue;
        }
        const UnitDescription lDescription = UnitDescription::FromUnit(lReceived);
        static_cast<void>(lCheck.AddUnit(lReceived, lDescription));
    }
    static_cast<void>(lCheck.Text());
    static_cast<void>(lCheck.Json());
    return 0;
}
