#pragma once

#include "networking/layers/FECProcessor.h"
#include "networking/layers/PFTFindexSet.h"
#include "networking/layers/PFTFinishedPackets.h"
#include "networking/layers/PFTPacketSignature.h"
#include "networking/layers/PFTSightings.h"
#include "networking/layers/PFTSingletons.h"
#include "networking/layers/ReceiveCounters.h"

#include <cstdint>
#include <memory>

class Packet;
class PFTPacket;

// The receiving half of the PFT layer: joins fragments back into AF
// packets. It keeps a small table of packets in flight, found by Pseq and
// by what their fragments say of them (Fcount, FEC and its parameters,
// fragment length), each with its own fragments, age and FEC state, so
// that nothing done to one packet touches another. A packet is handed up as
// soon as it is complete or, with FEC, once the fragments in hand let the
// Reed-Solomon code rebuild it and a fragment is really missing: a later
// packet has begun, the layer below went quiet or the packet timed out.
// Until then the missing fragment may still come, and a whole packet needs
// no decode. Packets handed up or given up are
// remembered for a while, so that their late or repeated fragments are
// dropped instead of starting new packets.
//
// The stream's position is the Pseq of the last packet that came out as a
// well-formed AF packet. Packets near it have the table to themselves;
// fragments of far Pseqs (junk, or a sender that started again) share a
// few places among themselves and never push a packet of the stream out,
// and a far packet is rebuilt by FEC only once it is whole, so that junk
// cannot buy a Reed-Solomon decode per datagram.
//
// Before the first packet is out, nothing tells the stream from junk: all
// slots are shared, and a packet that holds two fragments or more is never
// pushed out by one that holds a single one (what a forged fragment of an
// unknown Pseq always is). A packet whose first fragment lost its slot to
// a flood is recognised at its next one, which finds the first set aside
// (PFTSingletons) or at least its sighting (PFTSightings), and the Pseqs
// around it are then near, as around the stream's position.
class PFTReassembler {
public:
    static constexpr uint32_t MAX_FRAGMENTS = PFTPacketSignature::MAX_FRAGMENTS;
    static constexpr uint32_t REASSEMBLY_CAPACITY = PFTPacketSignature::REASSEMBLY_CAPACITY;
    static constexpr uint32_t RS_DATA_LENGTH = PFTPacketSignature::RS_DATA_LENGTH;
    static constexpr uint32_t RS_PARITY_LENGTH = PFTPacketSignature::RS_PARITY_LENGTH;
    static constexpr uint32_t IMAGE_CAPACITY = PFTPacketSignature::IMAGE_CAPACITY;

    static constexpr uint32_t SLOTS = 12;              // packets in flight
    static constexpr uint32_t FAR_SLOTS = 4;           // of them, far from the stream's position
    static constexpr uint32_t NEAR_AHEAD = 8;          // Pseqs after the position that are near
    static constexpr uint32_t NEAR_BEHIND = 8;         // and before it
    static constexpr uint32_t FINISHED_RECORDS = PFTFinishedPackets::RECORDS;
    // A packet whose first fragment came this long ago and is still not
    // whole is given up; the sender spreads a packet over 200 ms.
    static constexpr uint32_t PACKET_TIMEOUT_MS = 1000;
    static constexpr uint32_t FINISHED_MEMORY_MS = PFTFinishedPackets::MEMORY_MS;

    PFTReassembler();
    ~PFTReassembler();
    PFTReassembler(const PFTReassembler&) = delete;
    PFTReassembler& operator=(const PFTReassembler&) = delete;

    // A recording: fragments come in order, one packet after the other, and
    // the recording may start again from its beginning. A packet is given
    // up as soon as another one starts, and a fragment of a packet already
    // handed up, seen before, is the recording come round again: it starts
    // that packet anew instead of being dropped as a repeat.
    void SetSequential(bool abOn) { cbSequential = abOn; }

    enum class Result {
        READY,   // a packet is whole: the AF packet is in aOut
        KEPT,    // the fragment was taken for a packet still in flight
        DROPPED, // nothing changed but the counts
    };
    // Takes one fragment that passed its header check, arrived at aiuNowMs.
    // aOut (capacity IMAGE_CAPACITY at least) receives the packet, size set.
    Result Add(const PFTPacket& aFragment, uint64_t aiuNowMs, Packet& aOut);
    // Gives up the packets that waited too long (one FEC can rebuild is
    // marked for rebuilding instead); forgets old records.
    void Expire(uint64_t aiuNowMs);
    // Hands up a packet that is due: whole, or rebuildable with a fragment
    // known to be missing; abQuiet (nothing came from below within its
    // time-out) counts as such evidence. READY with the packet in aOut, or
    // KEPT when none is due.
    Result TakeDue(uint64_t aiuNowMs, Packet& aOut, bool abQuiet);
    // Gives up every packet in flight: nothing more will come for them.
    void GiveUpAll();
    // As after construction, counts included.
    void Reset();

    const ReceiveCounters& Counters() const { return cCounters; }
    uint32_t InFlight() const;
    // The packet of the last READY was checked here as an AF packet whose
    // CRC holds (a network stream's, or one rebuilt from part of its
    // fragments), so the AF layer need not run the CRC over it again.
    bool AfChecked() const { return cbAfChecked; }

private:
    enum class State : uint8_t {
        FREE,
        COLLECTING,
        // FEC could not rebuild the packet from what was in hand; the next
        // fragment is tried again.
        RETRY,
    };

    struct Slot {
        State meState = State::FREE;
        PFTPacketSignature mSignature;
        uint32_t miuReceived = 0;
        uint32_t miuTriedAt = 0; // fragments in hand when FEC last failed
        // FEC could rebuild it from the fragments in hand, and does once a
        // fragment is known to be missing (mbLossSeen).
        bool mbRebuildable = false;
        bool mbLossSeen = false;
        uint64_t miuFirstMs = 0;
        // Of its first fragment, for when it loses its place holding only that.
        PFTSightings::Sighting mSighting;
        uint32_t miuFirstFindex = 0;
        PFTFindexSet mSeen;
        uint32_t miuUsed = 0;
        uint32_t miuOffset[MAX_FRAGMENTS] = {};
        uint16_t miuLength[MAX_FRAGMENTS] = {};
        std::unique_ptr<uint8_t[]> mpBytes;
    };

    bool IsNear(uint16_t awPseq) const;
    Slot* FindSlot(const PFTPacket& aFragment);
    Slot* Open(const PFTPacket& aFragment, uint64_t aiuNowMs);
    bool Store(Slot& aSlot, const PFTPacket& aFragment);
    // A far packet of one fragment loses its place: the fragment is kept
    // aside, in case it is a sender's after all.
    void SetAside(const Slot& aSlot);
    // One that found no place at all.
    void SetAside(const PFTPacket& aFragment, uint32_t aiuLastPlen, uint64_t aiuNowMs);
    // Puts a fragment set aside back into a slot just opened for its packet.
    void Restore(Slot& aSlot, const PFTSingletons::Fragment& aKept);
    // Joins the slot's fragments into aOut, decoding with FEC; FAILED when
    // the Reed-Solomon code could not rebuild it. abCorrectErrors decodes
    // every row, to correct damage in fragments that did arrive.
    Outcome Join(const Slot& aSlot, Packet& aOut, bool abCorrectErrors = false);
    static bool IsAfPacket(const Packet& aPacket);
    void Finish(Slot& aSlot, uint64_t aiuNowMs);
    bool IsDue(const Slot& aSlot, bool abQuiet) const;
    // Joins (and if need be rebuilds) a due packet: READY, KEPT when FEC
    // failed but more fragments may put it right, DROPPED when it failed.
    Result Conclude(Slot& aSlot, uint64_t aiuNowMs, Packet& aOut);
    // A fragment of aSlot came: older packets waiting to be rebuilt have
    // lost theirs.
    void NoteLaterPacket(const Slot& aSlot);
    // abRemember: its late fragments are to be known as such; not for a
    // single fragment pushed out, whose next one is to be sighted instead.
    void GiveUp(Slot& aSlot, bool abRemember = true);

    Slot cSlots[SLOTS];
    PFTFinishedPackets cFinished;
    bool cbAnchored = false;
    uint16_t cwAnchor = 0;
    bool cbSequential = false;
    bool cbAfChecked = false;
    // The latest time seen, for records made outside Add.
    uint64_t ciuLastMs = 0;
    FECProcessor cFecProcessor;
    PFTSightings cSightings;
    PFTSingletons cSingletons;
    std::unique_ptr<uint8_t[]> cpRestoreBytes; // a fragment taken back, taken at the first

    ReceiveCounters cCounters;
};
