#pragma once

#include "networking/layers/Layer.h"
#include "networking/layers/PFTFragmenter.h"
#include "networking/layers/PFTReassembler.h"
#include "networking/layers/ReceiveCounters.h"
#include "networking/wire/StackFlags.h"

#include <cstdint>
#include <memory>

class PFTPacket;

// The PFT layer between the AF layer and a transport. Sending, its
// fragmenter cuts AF packets into PFT fragments (optionally carrying a
// Reed-Solomon protected, byte-interleaved image of the packet); receiving,
// it reads units from below, drops and counts what is no good, and its
// reassembler joins the fragments back into AF packets. An AF packet that
// comes without PFT framing is handed up as it is. One object serves one
// direction.
class PFTLayer : public Layer {
public:
    enum : uint32_t {
        PFT_NONE = PFTFragmenter::PFT_NONE,
        PFT_NO_FRAGMENTATION = PFTFragmenter::PFT_NO_FRAGMENTATION,
        PFT_FRAGMENTATION = PFTFragmenter::PFT_FRAGMENTATION,
        PFT_FEC = PFTFragmenter::PFT_FEC,
    };

    static constexpr uint32_t MAX_FRAGMENTS = PFTReassembler::MAX_FRAGMENTS;
    static constexpr uint32_t REASSEMBLY_CAPACITY = PFTReassembler::REASSEMBLY_CAPACITY;
    static constexpr uint32_t IMAGE_CAPACITY = PFTReassembler::IMAGE_CAPACITY;
    // Units in a row that take no packet forward before a Receive on a
    // source that never waits gives up (a looping recording that never
    // completes a packet must not spin for ever). In a recording only a
    // packet handed up counts as forward.
    static constexpr uint32_t MAX_IDLE_UNITS = 4 * (MAX_FRAGMENTS + 20);

    PFTLayer();
    ~PFTLayer() override;

    Outcome Send(Packet* apPacket) override;
    Outcome Receive(Packet* apPacket, uint32_t* apiuTimeout, uint32_t aiuIndex) override;

    // Configuration by whoever builds the stack, after SetLowerLayer.
    void SetMode(PftMode aeMode) { SetMode(static_cast<uint32_t>(aeMode)); }
    void SetAddressing(Addressing aeAddressing) { SetAddressing(static_cast<uint32_t>(aeAddressing)); }
    // The numeric forms: a mode 0 .. 3, and 1 for the address fields.
    void SetMode(uint32_t aiuMode);
    void SetAddressing(uint32_t aiuOn);
    void SetAddresses(uint16_t awSource, uint16_t awDest);
    // The FEC strength "PftSupportedErrors" of a sending layer, 1 .. 7
    // (held to that range); 1 unless set.
    void SetSupportedErrors(uint32_t aiuErrors) { cFragmenter.SetSupportedErrors(aiuErrors); }
    // The time a sent packet's fragments are spread over.
    void SetSpreadMs(uint32_t aiuMs) { cFragmenter.SetSpreadMs(aiuMs); }
    // Fragments of this many successive packets sent interleaved, 1 .. 8
    // (see PFTFragmenter::SetInterleave).
    void SetInterleave(uint32_t aiuDepth) { cFragmenter.SetInterleave(aiuDepth); }
    // Sends what interleaving still holds back; the stack does this before
    // it closes its transport.
    Outcome Flush();
    // The layer below is a recording (see PFTReassembler::SetSequential).
    void SetSequentialSource(bool abOn)
    {
        cbSequential = abOn;
        cReassembler.SetSequential(abOn);
    }

    // What the receiving side dropped so far, and why.
    ReceiveCounters GetCounters() const override;
    // Forgets every packet in flight and every count, as a new layer.
    void ResetReceiver();

    // The clock of the layer's stack: packets in flight age by it and the
    // fragments of a packet are spread over it. The host's unless set; it
    // must outlive the layer.
    void SetClock(MonotonicClock& aClock)
    {
        cpClock = &aClock;
        cFragmenter.SetClock(aClock);
    }

    // The packet the last Receive handed up was checked as an AF packet
    // whose CRC holds (see PFTReassembler::AfChecked).
    bool HandedUpAfChecked() const { return cbHandedUpAfChecked; }

    PFTFragmenter cFragmenter;
    PFTReassembler cReassembler;
    // The rebuilt packet; its cProtocol is its first two bytes.
    std::unique_ptr<Packet> cpcTempPacket;
    // The unit being looked at: a view of what the layer below delivered.
    std::unique_ptr<PFTPacket> cpcCurrentPacket;

private:
    void UpdateLimits();
    Outcome HandUp(Packet* apPacket, bool abAfChecked);
    bool cbHandedUpAfChecked = false;
    // The end of a Receive whose wait ran out.
    Outcome QuietEnd(Packet* apPacket);
    uint64_t Now() { return cpClock->NowMs(); }

    // Counted here; the reassembler counts the rest.
    ReceiveCounters cCounters;
    bool cbSequential = false;
    MonotonicClock* cpClock = &MonotonicClock::Host();
};
