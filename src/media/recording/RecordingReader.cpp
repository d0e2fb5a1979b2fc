#include "media/recording/RecordingReader.h"

#include "networking/layers/AFLayer.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/wire/MDIUnit.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "media/recording/RecordingStreamLayer.h"

#include <cstring>

RecordingReader::RecordingReader(DiagnosticsSink& aSink) : cDiagnostics(&aSink) {}
RecordingReader::RecordingReader() : RecordingReader(StandardDiagnostics()) {}
RecordingReader::~RecordingReader() = default;

bool RecordingReader::Open(const std::string& aPath, bool abPft, bool abCrc, std::string* apError)
{
    cFile = std::make_unique<RecordingStreamLayer>();
    cFile->SetDiagnostics(*cDiagnostics);
    std::string lError;
    if (!cFile->Open(aPath, &lError)) {
        ciStatus = cFile->GetStatus();
        cFile.reset();
        if (apError != nullptr)
            *apError = lError;
        return false;
    }
    // A fresh layer has room for both of its tags.
    static_cast<void>(cFile->RegisterTag("AF"));
    static_cast<void>(cFile->RegisterTag("PF"));
    cPft = std::make_unique<PFTLayer>();
    cPft->SetDiagnostics(*cDiagnostics);
    cPft->SetLowerLayer(cFile.get());
    cPft->SetAddressing(1);
    cPft->SetAddresses(0, 0);
    cPft->SetMode(abPft ? PFTLayer::PFT_FRAGMENTATION : PFTLayer::PFT_NONE);
    cPft->SetSequentialSource(true);
    static_cast<void>(cPft->RegisterTag("AF"));
    cAf = std::make_unique<AFLayer>();
    cAf->SetDiagnostics(*cDiagnostics);
    cAf->cCrcFlag = abCrc ? 1 : 0;
    cAf->SetIgnoreSequence(1);
    cAf->SetLowerLayer(cPft.get());
    static_cast<void>(cAf->RegisterTag("T"));
    cTagPacket = std::make_unique<TAGPacket>(0);
    return true;
}

bool RecordingReader::UnitTime(uint64_t* apiuMicros) const
{
    return cFile && cFile->LastTime(apiuMicros);
}

ReceiveCounters RecordingReader::Counters() const
{
    ReceiveCounters lCounters;
    if (cFile) {
        lCounters += cFile->GetCounters();
    }
    if (cPft) {
        lCounters += cPft->GetCounters();
    }
    if (cAf) {
        lCounters += cAf->GetCounters();
    }
    return lCounters;
}

RecordingReader::Result RecordingReader::Next(std::unique_ptr<MDIUnit>& aUnit)
{
    if (!cAf) {
        return Result::END;
    }
    for (;;) {
        if (cFile->Ended()) {
            return Result::END;
        }
        uint32_t liuWait = 0;
        const Outcome lResult = cAf->Receive(cTagPacket.get(), &liuWait, 0);
        if (lResult != SUCCESSFUL) {
            cAf->GetStatus();
            // A packet the stack could not use (a CRC error, a gap in the
            // fragments) is dropped there; go on until the pass ends.
            continue;
        }
        ++ciuPackets;
        cTagPacket->cPayloadProtocol.Clear();
        if (cTagPacket->Parse() != SUCCESSFUL || !(cTagPacket->cPayloadProtocol == "DMDI")) {
            return Result::OTHER;
        }
        aUnit = std::make_unique<MDIUnit>(0, 0, 0);
        aUnit->ShareFrom(cTagPacket.get());
        return Result::UNIT;
    }
}
