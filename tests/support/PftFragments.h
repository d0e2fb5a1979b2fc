#ifndef SUPPORT_PFTFRAGMENTS_H
#define SUPPORT_PFTFRAGMENTS_H

#include "rtos/MonotonicClock.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Builders for PFT wire images in tests, written independently of the
// framework's own writers (bitwise CRC, hand-packed fields) so that tests of
// the writers compare against something else.
namespace pfttest {

using Bytes = std::vector<uint8_t>;

// CRC-16 with polynomial 0x1021, register 0xFFFF, result inverted, bit by bit.
// The fuzz targets build it with PFTTEST_FRAMEWORK_CRC: they test readers,
// not writers, and the bitwise loop was a large part of their time.
uint16_t Crc16(const uint8_t* apBytes, size_t aiLength);

struct FragmentFields {
    uint16_t pseq = 0;
    uint32_t findex = 0;
    uint32_t fcount = 1;
    bool fec = false;
    uint8_t rsk = 0;
    uint8_t rsz = 0;
    bool addr = false;
    uint16_t source = 0;
    uint16_t dest = 0;
    // Plen written into the header; -1: the payload's length.
    int plen = -1;
};

// Header (with a correct HCRC) followed by the payload.
Bytes Fragment(const FragmentFields& aSpec, const Bytes& aPayload);

// An AF packet image: "AF", LEN, SEQ, AR (CF 1, MAJ 1, MIN 0), PT 'T',
// payload, CRC.
Bytes AfPacket(uint16_t awSeq, const Bytes& aPayload);
// A payload of the given length with a recognisable pattern.
Bytes Pattern(size_t aiLength, uint32_t aiuSeed);
// An AF packet of exactly aiTotal bytes (at least 12) carrying a pattern.
Bytes AfPacketOfSize(size_t aiTotal, uint16_t awSeq, uint32_t aiuSeed);

std::string Hex(const Bytes& aBytes);

// A clock for the layers under test that records the pauses they ask for
// instead of sleeping; each pause moves its time on. Hand it to each layer
// (SetClock) whose pauses it is to see.
class SleepRecorder : public MonotonicClock {
public:
    SleepRecorder() = default;
    SleepRecorder(const SleepRecorder&) = delete;
    SleepRecorder& operator=(const SleepRecorder&) = delete;

    uint64_t NowMs() override;
    bool SleepUntilMs(uint64_t aiuDeadlineMs) override;
    bool SleepForMs(uint32_t aiuMilliseconds) override;

    std::vector<uint32_t> Take();
    // The n-th pause from now on (0 = next) reports that the task must stop.
    void InterruptAt(int aiCall);

private:
    std::mutex cMutex;
    uint64_t ciuNowMs = 0;
    std::vector<uint32_t> cPauses;
    int ciInterruptAt = -1;
};

} // namespace pfttest

#endif
