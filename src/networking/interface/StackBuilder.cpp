#include "networking/interface/StackBuilder.h"

#include "networking/interface/AddressOptions.h"
#include "host/SettingsStore.h"
#include "networking/layers/AFLayer.h"
#include "networking/interface/DCPAddress.h"
#include "networking/layers/DiagnosticsSink.h"
#include "networking/transport/FileLayer.h"
#include "networking/layers/PFTLayer.h"
#include "networking/wire/StatusCodes.h"
#include "networking/transport/UDPIPLayer.h"

namespace {

// Every transport carries AF packets and PFT fragments.
void RegisterTransportTags(Layer& aTransport, DiagnosticsSink& aSink)
{
    // Named as the assertion lines in the error trace show it.
    Outcome liuRes = aTransport.RegisterTag("AF");
    DCP_ASSERT_TO(aSink, liuRes == SUCCESSFUL);
    liuRes = aTransport.RegisterTag("PF");
    DCP_ASSERT_TO(aSink, liuRes == SUCCESSFUL);
}

} // namespace

StackBuilder::StackBuilder(Direction aeDirection, uint32_t aiuInterfaceIndex, DiagnosticsSink& aSink,
                           MonotonicClock& aClock)
    : ceDirection(aeDirection), ciuInterfaceIndex(aiuInterfaceIndex), cDiagnostics(&aSink), cpClock(&aClock)
{
}

StackBuilder::Result StackBuilder::Build(const DCPAddress& aAddress) const
{
    Result lResult;
    DiagnosticsSink& lSink = *cDiagnostics;
    auto lpStack = std::make_unique<LayerStack>();

    if (aAddress.miTransport == DCP_TRANSPORT_UDP) {
        // The transport takes a 16-bit port: a wider number would silently
        // name another port.
        if (aAddress.miNumber < 0 || aAddress.miNumber > 65535) {
            lResult.miStatus = BAD_PORT;
            return lResult;
        }
        auto lpUdp = std::make_unique<UDPIPLayer>();
        lpUdp->SetDiagnostics(lSink);
        const uint32_t liuUdpDirection =
            ceDirection == SENDING ? UDPIPLayer::DIRECTION_SEND : UDPIPLayer::DIRECTION_RECEIVE;
        if (lpUdp->OpenSocket(liuUdpDirection, static_cast<uint32_t>(aAddress.miNumber), aAddress.mszName,
                              ciuInterfaceIndex)
            == FAILED) {
            lResult.miStatus = lpUdp->GetStatus();
            return lResult;
        }
        if (ceDirection == SENDING) {
            AddressOptions lOptions;
            static_cast<void>(lOptions.Parse(aAddress.mszOptions, nullptr));
            // The fragments and unfragmented packets are cut to fit.
            if (lOptions.miuMtu != 0) {
                lpUdp->cMaxPacketSize = lOptions.miuMtu;
            }
            if (lOptions.miuTtl != 0 && !lpUdp->SetMulticastTtl(lOptions.miuTtl)) {
                lSink.Trace("setting the multicast TTL failed.");
            }
        }
        RegisterTransportTags(*lpUdp, lSink);
        lpStack->cUDPIPLayer = lpUdp.get();
        lpStack->cTransport = std::move(lpUdp);
    } else if (aAddress.miTransport == DCP_TRANSPORT_FILE) {
        auto lpFile = std::make_unique<FileLayer>();
        lpFile->SetDiagnostics(lSink);
        lpFile->SetClock(*cpClock);
        if (lpFile->OpenFile(aAddress.mszName, ceDirection, aAddress.miNumber) == FAILED) {
            lResult.miStatus = lpFile->GetStatus();
            return lResult;
        }
        RegisterTransportTags(*lpFile, lSink);
        lpStack->cFileLayer = lpFile.get();
        lpStack->cTransport = std::move(lpFile);
    } else {
        lResult.miStatus = UNSUPPORTED_TRANSPORT;
        return lResult;
    }
    return BuildOver(aAddress, std::move(lpStack));
}

StackBuilder::Result StackBuilder::Build(const DCPAddress& aAs, std::unique_ptr<Layer> apTransport,
                                         std::unique_ptr<Layer> apTap) const
{
    Result lResult;
    if (!apTransport) {
        lResult.miStatus = NOT_OPENED;
        return lResult;
    }
    if (aAs.miTransport != DCP_TRANSPORT_UDP && aAs.miTransport != DCP_TRANSPORT_FILE) {
        lResult.miStatus = UNSUPPORTED_TRANSPORT;
        return lResult;
    }
    apTransport->SetDiagnostics(*cDiagnostics);
    if (ceDirection == SENDING) {
        // A transport standing for a UDP destination cuts its datagrams as
        // that destination's options say.
        AddressOptions lOptions;
        static_cast<void>(lOptions.Parse(aAs.mszOptions, nullptr));
        if (lOptions.miuMtu != 0 && lOptions.miuMtu < apTransport->cMaxPacketSize) {
            apTransport->cMaxPacketSize = lOptions.miuMtu;
        }
    }
    // Unlike a transport opened here, this one may hold tags of its own.
    for (const char* lpszTag : {"AF", "PF"}) {
        if (apTransport->RegisterTag(lpszTag) != SUCCESSFUL) {
            lResult.miStatus = apTransport->GetStatus();
            return lResult;
        }
    }
    auto lpStack = std::make_unique<LayerStack>();
    lpStack->cTransport = std::move(apTransport);
    if (apTap) {
        apTap->SetDiagnostics(*cDiagnostics);
        lpStack->cTap = std::move(apTap);
    }
    return BuildOver(aAs, std::move(lpStack));
}

StackBuilder::Result StackBuilder::BuildOver(const DCPAddress& aAs, std::unique_ptr<LayerStack> apStack) const
{
    Result lResult;
    DiagnosticsSink& lSink = *cDiagnostics;
    const bool lbFile = aAs.miTransport == DCP_TRANSPORT_FILE;

    auto lpPft = std::make_unique<PFTLayer>();
    lpPft->SetDiagnostics(lSink);
    lpPft->SetClock(*cpClock);
    lpPft->SetLowerLayer(&apStack->Bottom());
    if (lbFile) {
        lpPft->SetAddressing(Addressing::WITH);
        lpPft->SetAddresses(0, 0);
    } else {
        lpPft->SetAddressing(Addressing::WITHOUT);
    }
    if (!aAs.mbPft) {
        lpPft->SetMode(PftMode::NONE);
    } else {
        lpPft->SetMode(aAs.mbFec ? PftMode::FEC : PftMode::FRAGMENTATION);
    }
    // Only a sending stack with FEC uses the strength; nothing else reads
    // the store.
    AddressOptions lOptions;
    static_cast<void>(lOptions.Parse(aAs.mszOptions, nullptr));
    if (ceDirection == SENDING && aAs.mbPft && aAs.mbFec) {
        // fec=1 keeps the store's strength; 2 to 7 name their own.
        lpPft->SetSupportedErrors(lOptions.miFec >= 2 ? static_cast<uint32_t>(lOptions.miFec)
                                                      : ReadSupportedErrors());
    }
    if (ceDirection == SENDING && lOptions.miSpreadMs >= 0) {
        lpPft->SetSpreadMs(static_cast<uint32_t>(lOptions.miSpreadMs));
    }
    if (ceDirection == SENDING && lOptions.miuInterleave != 0) {
        lpPft->SetInterleave(lOptions.miuInterleave);
    }
    // A recording is read in order and loops back to its first packet.
    lpPft->SetSequentialSource(lbFile);

    Layer* lpBelowAf = lpPft.get();
    if (apStack->cTap) {
        apStack->cTap->SetLowerLayer(lpPft.get());
        lpBelowAf = apStack->cTap.get();
    }
    auto lpAf = std::make_unique<AFLayer>();
    lpAf->SetDiagnostics(lSink);
    lpAf->SetCrc(aAs.mbCrc ? CrcCheck::WITH : CrcCheck::WITHOUT);
    lpAf->SetIgnoreSequence(lbFile ? 1 : 0);
    lpAf->SetLowerLayer(lpBelowAf);

    Outcome liuRes = lpPft->RegisterTag("AF");
    DCP_ASSERT_TO(lSink, liuRes == SUCCESSFUL);
    liuRes = lpAf->RegisterTag("T");
    DCP_ASSERT_TO(lSink, liuRes == SUCCESSFUL);

    apStack->cPFTLayer = std::move(lpPft);
    apStack->cAFLayer = std::move(lpAf);
    lResult.mpStack = std::move(apStack);
    return lResult;
}

uint32_t StackBuilder::ReadSupportedErrors()
{
    uint32_t liuValue = 1;
    if (!SettingsStore::ReadUInt32(SETTINGS_KEY, SUPPORTED_ERRORS_VALUE, &liuValue)) {
        liuValue = 1;
    }
    if (liuValue < 1) {
        liuValue = 1;
    }
    if (liuValue > PFTFragmenter::MAX_SUPPORTED_ERRORS) {
        liuValue = PFTFragmenter::MAX_SUPPORTED_ERRORS;
    }
    return liuValue;
}
