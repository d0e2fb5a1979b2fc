#include "support/PftFragments.h"

#include "networking/layers/PFTLayer.h"
#ifdef PFTTEST_FRAMEWORK_CRC
#include "networking/wire/CRC16Engine.h"
#endif

#include <cstdio>
#include <mutex>

namespace pfttest {

uint16_t Crc16(const uint8_t* apBytes, size_t aiLength)
{
#ifdef PFTTEST_FRAMEWORK_CRC
    static const CRC16Engine sEngine;
    return uint16_t(sEngine.Compute(apBytes, int32_t(aiLength)));
#else
    uint32_t r = 0xFFFF;
    for (size_t n = 0; n < aiLength; ++n) {
        r ^= uint32_t(apBytes[n]) << 8;
        for (int b = 0; b < 8; ++b)
            r = (r & 0x8000) ? ((r << 1) ^ 0x1021) & 0xFFFF : (r << 1) & 0xFFFF;
    }
    return uint16_t(r ^ 0xFFFF);
#endif
}

Bytes Fragment(const FragmentFields& s, const Bytes& aPayload)
{
    uint32_t plen = s.plen < 0 ? uint32_t(aPayload.size()) : uint32_t(s.plen);
    Bytes b = {'P', 'F', uint8_t(s.pseq >> 8), uint8_t(s.pseq),
               uint8_t(s.findex >> 16), uint8_t(s.findex >> 8), uint8_t(s.findex),
               uint8_t(s.fcount >> 16), uint8_t(s.fcount >> 8), uint8_t(s.fcount),
               uint8_t((s.fec ? 0x80 : 0) | (s.addr ? 0x40 : 0) | ((plen >> 8) & 0x3F)), uint8_t(plen)};
    if (s.fec) {
        b.push_back(s.rsk);
        b.push_back(s.rsz);
    }
    if (s.addr) {
        b.push_back(uint8_t(s.source >> 8));
        b.push_back(uint8_t(s.source));
        b.push_back(uint8_t(s.dest >> 8));
        b.push_back(uint8_t(s.dest));
    }
    uint16_t crc = Crc16(b.data(), b.size());
    b.push_back(uint8_t(crc >> 8));
    b.push_back(uint8_t(crc));
    b.insert(b.end(), aPayload.begin(), aPayload.end());
    return b;
}

Bytes AfPacket(uint16_t awSeq, const Bytes& aPayload)
{
    uint32_t len = uint32_t(aPayload.size());
    Bytes b = {'A', 'F', uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len),
               uint8_t(awSeq >> 8), uint8_t(awSeq), 0x90, 'T'};
    b.insert(b.end(), aPayload.begin(), aPayload.end());
    uint16_t crc = Crc16(b.data(), b.size());
    b.push_back(uint8_t(crc >> 8));
    b.push_back(uint8_t(crc));
    return b;
}

Bytes Pattern(size_t aiLength, uint32_t aiuSeed)
{
    Bytes b(aiLength);
    uint32_t x = aiuSeed * 2654435761u + 12345;
    for (size_t n = 0; n < aiLength; ++n) {
        x = x * 1103515245u + 12345;
        b[n] = uint8_t(x >> 16);
    }
    return b;
}

Bytes AfPacketOfSize(size_t aiTotal, uint16_t awSeq, uint32_t aiuSeed)
{
    return AfPacket(awSeq, Pattern(aiTotal - 12, aiuSeed));
}

std::string Hex(const Bytes& aBytes)
{
    std::string s;
    char t[4];
    for (size_t n = 0; n < aBytes.size(); ++n) {
        std::snprintf(t, sizeof t, n ? " %02X" : "%02X", aBytes[n]);
        s += t;
    }
    return s;
}

uint64_t SleepRecorder::NowMs()
{
    std::lock_guard<std::mutex> lock(cMutex);
    return ciuNowMs;
}

bool SleepRecorder::SleepUntilMs(uint64_t aiuDeadlineMs)
{
    const uint64_t liuNow = NowMs();
    return SleepForMs(aiuDeadlineMs > liuNow ? uint32_t(aiuDeadlineMs - liuNow) : 0);
}

bool SleepRecorder::SleepForMs(uint32_t ms)
{
    std::lock_guard<std::mutex> lock(cMutex);
    cPauses.push_back(ms);
    ciuNowMs += ms;
    if (ciInterruptAt == 0) {
        ciInterruptAt = -1;
        return false;
    }
    if (ciInterruptAt > 0)
        --ciInterruptAt;
    return true;
}

std::vector<uint32_t> SleepRecorder::Take()
{
    std::lock_guard<std::mutex> lock(cMutex);
    std::vector<uint32_t> v;
    v.swap(cPauses);
    return v;
}

void SleepRecorder::InterruptAt(int aiCall)
{
    std::lock_guard<std::mutex> lock(cMutex);
    ciInterruptAt = aiCall;
}

} // namespace pfttest
