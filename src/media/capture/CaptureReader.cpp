#include "media/capture/CaptureReader.h"

#include "networking/interface/DCPAddress.h"
#include "networking/interface/LayerStack.h"
#include "networking/interface/StackBuilder.h"
#include "networking/layers/AFLayer.h"
#include "networking/wire/MDIUnit.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "media/analysis/ArrivalTapLayer.h"

#include <atomic>
#include <cstring>

namespace {

// The capture's own time, which packets in flight age by.
class CaptureClock final : public MonotonicClock {
public:
    explicit CaptureClock(const CaptureLayer& aCapture) : cCapture(aCapture) {}
    uint64_t NowMs() override { return cCapture.ClockMicros() / 1000; }
    bool SleepUntilMs(uint64_t) override { return true; }

private:
    const CaptureLayer& cCapture;
};

uint64_t DatagramTime(const void* apCapture)
{
    return static_cast<const CaptureLayer*>(apCapture)->LastMicros();
}

} // namespace

CaptureReader::CaptureReader(DiagnosticsSink& aSink) : cDiagnostics(&aSink) {}
CaptureReader::CaptureReader() : CaptureReader(StandardDiagnostics()) {}

CaptureReader::~CaptureReader() = default;

bool CaptureReader::Open(const std::string& aPath, uint32_t aiuPort, bool abPft, bool abCrc, std::string* apError)
{
    auto lpCapture = std::make_unique<CaptureLayer>();
    lpCapture->SetDiagnostics(*cDiagnostics);
    if (!lpCapture->Open(aPath, aiuPort, apError)) {
        return false;
    }
    // A feed as a receiving UDP address takes it.
    DCPAddress lAs;
    lAs.miTransport = DCP_TRANSPORT_UDP;
    lAs.mbPft = abPft;
    lAs.mbCrc = abCrc;
    auto lpTap = std::make_unique<ArrivalTapLayer>(nullptr, &DatagramTime, lpCapture.get());
    CaptureLayer* lpCaptureView = lpCapture.get();
    ArrivalTapLayer* lpTapView = lpTap.get();
    auto lpClock = std::make_unique<CaptureClock>(*lpCapture);
    StackBuilder::Result lBuilt = StackBuilder(StackBuilder::RECEIVING, 0, *cDiagnostics, *lpClock)
                                      .Build(lAs, std::move(lpCapture), std::move(lpTap));
    if (!lBuilt.mpStack) {
        *apError = "no receiving stack over the capture (status " + std::to_string(lBuilt.miStatus) + ", " +
                   StatusCodeName(lBuilt.miStatus) + ")";
        return false;
    }
    cClock = std::move(lpClock);
    cStack = std::move(lBuilt.mpStack);
    cpCapture = lpCaptureView;
    cpTap = lpTapView;
    cTagPacket = std::make_unique<TAGPacket>(0);
    return true;
}

CaptureLayer::Counters CaptureReader::CaptureCounters() const
{
    return cpCapture != nullptr ? cpCapture->GetCaptureCounters() : CaptureLayer::Counters{};
}

ReceiveCounters CaptureReader::Counters() const
{
    return cStack ? cStack->GetCounters() : ReceiveCounters{};
}

CaptureReader::Result CaptureReader::Next(std::unique_ptr<MDIUnit>& aUnit)
{
    if (!cStack)
        return Result::END;
    AFLayer& lAf = *cStack->cAFLayer;
    for (;;) {
        uint32_t liuWait = 0;
        const Outcome lResult = lAf.Receive(cTagPacket.get(), &liuWait, 0);
        if (lResult != SUCCESSFUL) {
            // Read so that it does not stand for the next packet's.
            static_cast<void>(lAf.GetStatus());
            if (!cpCapture->Ended())
                continue;
            // Once the capture is over, every Receive hands up one AF packet
            // that waited behind a gap, until none is left.
            if (!cbGaveUp) {
                cStack->cPFTLayer->cReassembler.GiveUpAll();
                cbGaveUp = true;
            }
            return Result::END;
        }
        // The packet handed up is the one before the sequence number the
        // AF layer expects next.
        if (!cpTap->ArrivalOf(uint16_t(lAf.cSequence - 1), &ciuUnitMicros))
            ciuUnitMicros = cpCapture->LastMicros();
        cTagPacket->SetPayloadProtocol({});
        if (cTagPacket->Parse() != SUCCESSFUL || !(cTagPacket->PayloadProtocol() == "DMDI"))
            return Result::OTHER;
        aUnit = std::make_unique<MDIUnit>(0, 0, 0);
        aUnit->ShareFrom(cTagPacket.get());
        return Result::UNIT;
    }
}
