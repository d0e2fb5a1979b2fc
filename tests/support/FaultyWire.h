#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

// A network that misbehaves on purpose, with a fixed seed so a run can be
// repeated: it loses, repeats, reorders and damages datagrams and puts junk
// between them. It works on a stream (a proxy pushes datagrams through it
// as they come) and keeps the truth of what it did to every PFT fragment,
// so a test can say exactly which packets the network left recoverable.
namespace faulttest {

using Bytes = std::vector<uint8_t>;

// Datagrams a receiver must drop, by what is wrong with them.
enum class Junk {
    NONE,
    NOT_DCP,      // neither "AF" nor "PF"
    RANDOM,       // random bytes
    SHORT_PFT,    // "PF" and less than a header
    BAD_HCRC,     // a whole PFT header whose CRC is wrong
    HUGE_FCOUNT,  // a correct header claiming 16777215 fragments
    UNKNOWN_PSEQ, // a correct header and payload of a packet never sent
    // A fragment no single look tells from a sender's: a correct header
    // whose fields fit together (fragment 0 opens an AF packet of a length
    // that ends in the last fragment; with FEC, an image with whole rows),
    // of a Pseq never sent. Only a packet that never completes betrays it.
    FORGED_FRAGMENT,
};

// Every kind above but NONE, for tables of cases.
const std::vector<Junk>& AllJunk();
const char* JunkName(Junk aKind);
// A name as JunkName gives it; NONE when unknown.
Junk JunkFromName(const std::string& aName);

// One datagram of junk of the given kind.
Bytes MakeJunk(Junk aKind, std::mt19937& aRandom);

struct Faults {
    uint32_t seed = 1;
    double loss = 0;        // chance a datagram never arrives
    double duplicate = 0;   // chance a datagram arrives twice
    uint32_t reorder = 0;   // a datagram may arrive up to this many places late
    double corrupt = 0;     // chance one bit of a datagram is flipped
    Junk junk = Junk::NONE;
    uint32_t junkEvery = 0; // junk datagrams put after each datagram
    // Datagrams, counted from 0 as the sender sent them, that are lost, or
    // that arrive with one bit of their payload flipped.
    std::vector<uint64_t> lose;
    std::vector<uint64_t> damage;
};

// What happened to one fragment, (Pseq, Findex).
struct FragmentFate {
    uint32_t fcount = 0;
    // The first copy that passes the header check: 0 none yet, 1 intact,
    // 2 with a damaged payload.
    int firstGood = 0;
};

class FaultyWire {
public:
    explicit FaultyWire(const Faults& aFaults);

    // Takes one datagram from the sender and appends to *apOut what the
    // receiver gets now, in the order it gets it.
    void Push(const Bytes& aDatagram, std::vector<Bytes>* apOut);
    // Appends what is still held back for reordering.
    void Flush(std::vector<Bytes>* apOut);

    // Offline: the whole stream at once.
    std::vector<Bytes> Carry(const std::vector<Bytes>& aDatagrams);

    // Fragments of packet awPseq (as the sender numbered them) that did not
    // arrive intact: lost, only damaged, or damaged before an intact copy.
    uint32_t Missing(uint16_t awPseq) const;
    // A fragment of the packet reached the receiver with a damaged payload
    // before any intact copy of it.
    bool Damaged(uint16_t awPseq) const;
    // Fragments the sender made of packet awPseq; 0 if none passed.
    uint32_t Fragments(uint16_t awPseq) const;
    uint64_t Datagrams() const { return ciuIn; }
    uint64_t JunkSent() const { return ciuJunk; }

private:
    void Deliver(const Bytes& aDatagram, bool abDamaged, std::vector<Bytes>* apOut);
    void Release(uint64_t aiuUpTo, std::vector<Bytes>* apOut);

    Faults cFaults;
    std::mt19937 cRandom;
    uint64_t ciuIn = 0;
    uint64_t ciuJunk = 0;
    // Held back for reordering: release position, arrival, datagram.
    struct Held {
        uint64_t miuRelease;
        uint64_t miuArrival;
        bool mbDamaged;
        Bytes mBytes;
    };
    std::vector<Held> cHeld;
    // Fate of every fragment seen, by (Pseq, Findex); fcount by Pseq.
    std::map<std::pair<uint16_t, uint32_t>, FragmentFate> cFates;
    std::map<uint16_t, uint32_t> cFcount;
};

// The bytes of a PFT header field, for looking at what the wire carries.
uint16_t PseqOf(const Bytes& aFragment);
uint32_t FindexOf(const Bytes& aFragment);
uint32_t FcountOf(const Bytes& aFragment);
// Header length of a PFT fragment with its HCRC (14 .. 20).
uint32_t HeaderLengthOf(const Bytes& aFragment);

} // namespace faulttest
