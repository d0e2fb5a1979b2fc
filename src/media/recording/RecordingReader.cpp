#include "media/recording/RecordingReader.h"

#include "networking/interface/DCPAddress.h"
#include "networking/interface/LayerStack.h"
#include "networking/interface/StackBuilder.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/layers/Layer.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"
#include "media/recording/RecordingStreamLayer.h"

#include <cstring>

RecordingReader::RecordingReader(DiagnosticsSink& aSink) : cDiagnostics(&aSink) {}
RecordingReader::RecordingReader() : RecordingReader(StandardDiagnostics()) {}
RecordingReader::~RecordingReader() = default;

bool RecordingReader::Open(const std::string& aPath, bool abPft, bool abCrc, std::string* apError)
{
    cStack.reset();
    cpFile = nullptr;
    auto lpFile = std::make_unique<RecordingStreamLayer>();
    lpFile->SetDiagnostics(*cDiagnostics);
    std::string lError;
    if (!lpFile->Open(aPath, &lError)) {
        ciStatus = lpFile->GetStatus();
        if (apError != nullptr)
            *apError = lError;
        return false;
    }
    // Read as a receiving file address is; FEC need not be named, since a
    // receiving PFT layer decodes fragments with or without it.
    DCPAddress lAs;
    lAs.miTransport = DCP_TRANSPORT_FILE;
    lAs.mbPft = abPft;
    lAs.mbCrc = abCrc;
    RecordingStreamLayer* lpView = lpFile.get();
    StackBuilder::Result lBuilt = StackBuilder(StackBuilder::RECEIVING, 0, *cDiagnostics).Build(lAs, std::move(lpFile));
    if (!lBuilt.mpStack) {
        ciStatus = lBuilt.miStatus;
        if (apError != nullptr)
            *apError = std::string("no receiving stack over '") + aPath + "' (status " + std::to_string(ciStatus) +
                       ", " + StatusCodeName(ciStatus) + ")";
        return false;
    }
    cStack = std::move(lBuilt.mpStack);
    cpFile = lpView;
    cTagPacket = std::make_unique<TAGPacket>(0);
    return true;
}

bool RecordingReader::UnitTime(uint64_t* apiuMicros) const
{
    return cpFile != nullptr && cpFile->LastTime(apiuMicros);
}

ReceiveCounters RecordingReader::Counters() const
{
    return cStack ? cStack->GetCounters() : ReceiveCounters{};
}

RecordingReader::Result RecordingReader::Next(std::unique_ptr<MDIUnit>& aUnit)
{
    if (!cStack) {
        return Result::END;
    }
    Layer& lTop = cStack->Top();
    for (;;) {
        if (cpFile->Ended()) {
            return Result::END;
        }
        uint32_t liuWait = 0;
        const Outcome lResult = lTop.Receive(cTagPacket.get(), &liuWait, 0);
        if (lResult != SUCCESSFUL) {
            // Read so that it does not stand for the next packet's.
            static_cast<void>(lTop.GetStatus());
            // A packet the stack could not use (a CRC error, a gap in the
            // fragments) is dropped there; go on until the pass ends.
            continue;
        }
        ++ciuPackets;
        cTagPacket->SetPayloadProtocol({});
        if (cTagPacket->Parse() != SUCCESSFUL || !(cTagPacket->PayloadProtocol() == "DMDI")) {
            return Result::OTHER;
        }
        aUnit = std::make_unique<MDIUnit>(0, 0, 0);
        aUnit->ShareFrom(cTagPacket.get());
        return Result::UNIT;
    }
}
