#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class PFTPacket;

// Mixes the fragments of successive packets so that a burst of loss takes
// few fragments of any one packet. With depth K a packet's fragments go out
// over the K sending turns from its own on, evenly, its last one always in
// turn K-1 after it came: every packet is complete exactly K-1 turns late,
// in the order the packets came, and a turn carries about one packet's
// worth of fragments. Each turn's fragments leave round robin over the
// packets held, oldest first (packet n fragment a, packet n+1 fragment b,
// ..., packet n fragment a+1, ...). Depth 1 sends each packet whole in its
// own turn.
class PFTInterleaver {
public:
    using Fragments = std::vector<std::unique_ptr<PFTPacket>>;

    static constexpr uint32_t MIN_DEPTH = 1;
    // A receiver holds K packets in flight, and the framework's holds at most
    // 12, of them 8 near the position of the stream.
    static constexpr uint32_t MAX_DEPTH = 8;

    PFTInterleaver();
    ~PFTInterleaver();
    PFTInterleaver(const PFTInterleaver&) = delete;
    PFTInterleaver& operator=(const PFTInterleaver&) = delete;

    // Held to MIN_DEPTH .. MAX_DEPTH. Fragments already held keep the turns
    // they were given.
    void SetDepth(uint32_t aiuDepth);
    uint32_t Depth() const { return ciuDepth; }

    // Takes the newest packet's fragments (in Findex order) and appends the
    // fragments due in this turn to *apDue, in the order they go out.
    void Push(Fragments aFragments, Fragments* apDue);
    // Every fragment still held, round robin over the packets, oldest first.
    void Drain(Fragments* apDue);
    // Fragments held back for later turns.
    size_t Held() const;

private:
    struct Packet {
        Fragments mFragments;
        uint32_t miuNext = 0; // fragments already handed out
        uint32_t miuTurn = 0; // turns since it came
    };
    // Round robin over the held packets up to each one's limit; a packet
    // all handed out is dropped.
    void Take(bool abAll, Fragments* apDue);
    uint32_t DueBy(const Packet& aPacket) const;

    uint32_t ciuDepth = MIN_DEPTH;
    std::deque<Packet> cHeld;
};
