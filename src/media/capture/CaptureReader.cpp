#include "media/capture/CaptureReader.h"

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
    cCapture = std::make_unique<CaptureLayer>();
    cCapture->SetDiagnostics(*cDiagnostics);
    if (!cCapture->Open(aPath, aiuPort, apError)) {
        cCapture.reset();
        return false;
    }
    // A fresh layer has room for both of its tags.
    static_cast<void>(cCapture->RegisterTag("AF"));
    static_cast<void>(cCapture->RegisterTag("PF"));
    cClock = std::make_unique<CaptureClock>(*cCapture);
    cPft = std::make_unique<PFTLayer>();
    cPft->SetDiagnostics(*cDiagnostics);
    cPft->SetClock(*cClock);
    cPft->SetLowerLayer(cCapture.get());
    cPft->SetAddressing(0);
    cPft->SetMode(abPft ? PFTLayer::PFT_FRAGMENTATION : PFTLayer::PFT_NONE);
    static_cast<void>(cPft->RegisterTag("AF"));
    cAf = std::make_unique<AFLayer>();
    cAf->SetDiagnostics(*cDiagnostics);
    cAf->cCrcFlag = abCrc ? 1 : 0;
    cAf->SetIgnoreSequence(0);
    cTap = std::make_unique<ArrivalTapLayer>(cPft.get(), &DatagramTime, cCapture.get());
    cTap->SetDiagnostics(*cDiagnostics);
    cAf->SetLowerLayer(cTap.get());
    // A fresh layer has room for both of its tags.
    static_cast<void>(cAf->RegisterTag("T"));
    cTagPacket = std::make_unique<TAGPacket>(0);
    return true;
}

CaptureLayer::Counters CaptureReader::CaptureCounters() const
{
    return cCapture ? cCapture->GetCaptureCounters() : CaptureLayer::Counters{};
}

ReceiveCounters CaptureReader::Counters() const
{
    ReceiveCounters lCounters;
    if (cCapture)
        lCounters += cCapture->GetCounters();
    if (cPft)
        lCounters += cPft->GetCounters();
    if (cAf)
        lCounters += cAf->GetCounters();
    return lCounters;
}

CaptureReader::Result CaptureReader::Next(std::unique_ptr<MDIUnit>& aUnit)
{
    if (!cAf)
        return Result::END;
    for (;;) {
        uint32_t liuWait = 0;
        const Outcome lResult = cAf->Receive(cTagPacket.get(), &liuWait, 0);
        if (lResult != SUCCESSFUL) {
            cAf->GetStatus();
            if (!cCapture->Ended())
                continue;
            // Once the capture is over, every Receive hands up one AF packet
            // that waited behind a gap, until none is left.
            if (!cbGaveUp) {
                cPft->cReassembler.GiveUpAll();
                cbGaveUp = true;
            }
            return Result::END;
        }
        // The packet handed up is the one before the sequence number the
        // AF layer expects next.
        if (!cTap->ArrivalOf(uint16_t(cAf->cSequence - 1), &ciuUnitMicros))
            ciuUnitMicros = cCapture->LastMicros();
        cTagPacket->cPayloadProtocol.Clear();
        if (cTagPacket->Parse() != SUCCESSFUL || !(cTagPacket->cPayloadProtocol == "DMDI"))
            return Result::OTHER;
        aUnit = std::make_unique<MDIUnit>(0, 0, 0);
        aUnit->ShareFrom(cTagPacket.get());
        return Result::UNIT;
    }
}
