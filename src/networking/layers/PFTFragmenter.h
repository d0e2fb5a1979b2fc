#pragma once

#include "networking/layers/PFTInterleaver.h"
#include "networking/wire/Outcome.h"

#include "rtos/MonotonicClock.h"

#include <cstdint>

class Layer;
class Packet;
class ReedSolomonCodec;

// The sending half of the PFT layer: cuts each AF packet into PFT
// fragments and hands them to the layer below, one fragment, as many as
// the transport needs, or fragments that carry a Reed-Solomon protected,
// byte-interleaved image of the packet. All fragments of one packet share
// one Pseq; the next packet takes the next.
class PFTFragmenter {
public:
    enum : uint32_t {
        PFT_NONE = 0,
        PFT_NO_FRAGMENTATION = 1,
        PFT_FRAGMENTATION = 2,
        PFT_FEC = 3,
    };

    static constexpr uint32_t RS_DATA_LENGTH = 207;
    static constexpr uint32_t RS_PARITY_LENGTH = 48;
    static constexpr uint32_t FRAGMENT_SPREAD_MS = 200; // the fragments of one packet spread over this
    static constexpr uint32_t MAX_SUPPORTED_ERRORS = 7;

    PFTFragmenter() = default;
    PFTFragmenter(const PFTFragmenter&) = delete;
    PFTFragmenter& operator=(const PFTFragmenter&) = delete;

    // Modes 0 and 1 also reset the fragment position to 0 of 1.
    void SetMode(uint32_t aiuMode);
    // Only 1 adds the address fields; the value is kept as given.
    void SetAddressing(uint32_t aiuOn) { cidwAddressing = aiuOn; }
    // Fragments the receiver may lose per packet beyond one and still
    // rebuild it (FEC mode only), held to 1 .. 7.
    void SetSupportedErrors(uint32_t aiuErrors);
    // The time one packet's fragments are spread over, in ms.
    void SetSpreadMs(uint32_t aiuMs) { ciuSpreadMs = aiuMs; }
    // Fragments of this many successive packets sent interleaved (see
    // PFTInterleaver), 1 .. 8; 1, the default, sends each packet whole.
    // The spread then covers each send's mix of fragments.
    void SetInterleave(uint32_t aiuDepth) { cInterleaver.SetDepth(aiuDepth); }
    uint32_t Interleave() const { return cInterleaver.Depth(); }
    // Length of the header of every fragment sent: 14, 16, 18 or 20.
    uint32_t HeaderSize() const;

    // Sends one AF packet through aLower. FAILED leaves the reason in
    // *apiStatus (untouched when there is no code to give); the Pseq is not
    // used up then, and fragments already sent stay sent.
    Outcome Send(Packet& aPacket, Layer& aLower, int32_t* apiStatus);
    // Sends at once, without pauses, the fragments interleaving still holds
    // back (a stream that ends); nothing without interleaving.
    Outcome Flush(Layer& aLower, int32_t* apiStatus);

    // The clock the pause after each fragment is taken on (the host's
    // unless set); it must outlive the fragmenter. A pause cut short
    // because the task must stop ends the packet's fragments.
    void SetClock(MonotonicClock& aClock) { cpClock = &aClock; }

    uint32_t cidwMode = PFT_NONE;
    uint32_t cidwAddressing = 0;
    uint16_t cwSourceAddress = 0;
    uint16_t cwDestAddress = 0;
    uint32_t cidwSupportedErrors = 1;
    uint32_t ciuSpreadMs = FRAGMENT_SPREAD_MS;
    // Pseq of the next packet; Findex and Fcount of the fragment sent last.
    uint16_t cwPSEQ = 0;
    uint32_t cidwFIDXIndex = 0;
    uint32_t cidwFCOUNT = 0xFFFFFFFFu;

private:
    Outcome SendFragment(Layer& aLower, const uint8_t* apPayload, uint32_t aiuLength, uint32_t aiuFindex,
                          uint32_t aiuFcount, bool abFEC, uint8_t aiuRSk, uint8_t aiuRSz, int32_t* apiStatus);
    Outcome SendFragmented(Packet& aPacket, Layer& aLower, int32_t* apiStatus);
    Outcome SendProtected(Packet& aPacket, Layer& aLower, int32_t* apiStatus);
    // Interleaving: the packet's fragments are kept, not sent, and not
    // paused between.
    bool Pause(uint32_t aiuMilliseconds) { return cpKept != nullptr || cpClock->SleepForMs(aiuMilliseconds); }
    Outcome SendInterleaved(Packet& aPacket, Layer& aLower, int32_t* apiStatus);
    // Sends the fragments spread over the spread time; abPaced false: at once.
    Outcome SendKept(PFTInterleaver::Fragments& aFragments, Layer& aLower, bool abPaced, int32_t* apiStatus);

    // Shared by the process, taken when the first protected packet goes.
    const ReedSolomonCodec* cpcRSEncoder = nullptr;
    MonotonicClock* cpClock = &MonotonicClock::Host();
    PFTInterleaver cInterleaver;
    // Where SendFragment puts the fragments while interleaving; null: sent.
    PFTInterleaver::Fragments* cpKept = nullptr;
};
