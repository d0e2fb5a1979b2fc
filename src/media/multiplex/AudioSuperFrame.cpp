#include "media/multiplex/AudioSuperFrame.h"

#include "media/multiplex/BitReader.h"
#include "media/multiplex/BitWriter.h"
#include "media/multiplex/DrmCrc.h"

uint32_t AudioSuperFrame::Frames(uint8_t aiuSamplingRate)
{
    switch (aiuSamplingRate) {
    case 1:
        return 5;
    case 3:
        return 10;
    default:
        return 0;
    }
}

uint32_t AudioSuperFrame::HigherProtectedBytes(uint32_t aiuFrames, uint32_t aiuPartA)
{
    const uint32_t liuOverhead = MinimumBytes(aiuFrames);
    return aiuPartA > liuOverhead ? (aiuPartA - liuOverhead) / aiuFrames : 0;
}

namespace {

// Frame f's bytes within the payload: [begin, end).
struct Span {
    uint32_t miuBegin;
    uint32_t miuEnd;
};

uint32_t FrameCrc(const std::vector<uint8_t>& aFrame)
{
    return DrmCrc::Crc8(aFrame.data(), uint32_t(aFrame.size()));
}

} // namespace

std::vector<uint8_t> AudioSuperFrame::Build(uint32_t aiuStreamBytes, uint32_t aiuPartA, uint32_t aiuFrames,
                                            uint8_t (*apFill)(uint32_t, uint32_t))
{
    if (aiuFrames == 0 || aiuStreamBytes < MinimumBytes(aiuFrames)) {
        return {};
    }
    const uint32_t liuPayload = aiuStreamBytes - MinimumBytes(aiuFrames);
    const uint32_t liuHigher = HigherProtectedBytes(aiuFrames, aiuPartA);
    std::vector<std::vector<uint8_t>> lFrames(aiuFrames);
    for (uint32_t f = 0; f < aiuFrames; ++f) {
        const uint32_t liuLength = f + 1 < aiuFrames ? liuPayload / aiuFrames
                                                     : liuPayload - (aiuFrames - 1) * (liuPayload / aiuFrames);
        lFrames[f].resize(liuLength);
        for (uint32_t i = 0; i < liuLength && apFill != nullptr; ++i) {
            lFrames[f][i] = apFill(f, i);
        }
    }
    BitWriter lBits;
    uint32_t liuBorder = 0;
    for (uint32_t f = 0; f + 1 < aiuFrames; ++f) {
        liuBorder += uint32_t(lFrames[f].size());
        lBits.Put(liuBorder, 12);
    }
    if ((aiuFrames - 1) % 2 != 0) {
        lBits.Put(0, 4);
    }
    std::vector<uint8_t> lStream = lBits.Bytes();
    for (const std::vector<uint8_t>& lFrame : lFrames) {
        for (uint32_t i = 0; i < liuHigher; ++i) {
            lStream.push_back(i < lFrame.size() ? lFrame[i] : 0);
        }
        lStream.push_back(uint8_t(FrameCrc(lFrame)));
    }
    for (const std::vector<uint8_t>& lFrame : lFrames) {
        for (uint32_t i = liuHigher; i < lFrame.size(); ++i) {
            lStream.push_back(lFrame[i]);
        }
    }
    lStream.resize(aiuStreamBytes, 0);
    return lStream;
}

AudioSuperFrame::Check AudioSuperFrame::Verify(const uint8_t* apBytes, uint32_t aiuLength, uint32_t aiuPartA,
                                               uint32_t aiuFrames)
{
    Check lCheck;
    if (aiuFrames == 0 || aiuLength < MinimumBytes(aiuFrames)) {
        return lCheck;
    }
    const uint32_t liuHeader = HeaderBytes(aiuFrames);
    const uint32_t liuPayload = aiuLength - MinimumBytes(aiuFrames);
    const uint32_t liuHigher = HigherProtectedBytes(aiuFrames, aiuPartA);
    BitReader lBits(apBytes, liuHeader);
    std::vector<Span> lSpans;
    uint32_t liuBegin = 0;
    for (uint32_t f = 0; f + 1 < aiuFrames; ++f) {
        const uint32_t liuBorder = lBits.Get(12);
        if (liuBorder < liuBegin || liuBorder > liuPayload) {
            return lCheck;
        }
        lSpans.push_back({liuBegin, liuBorder});
        liuBegin = liuBorder;
    }
    lSpans.push_back({liuBegin, liuPayload});
    lCheck.mbHeaderValid = true;
    lCheck.miuFrames = aiuFrames;
    // Frame f: its higher-protected bytes and CRC at liuHeader + f *
    // (higher + 1), its lower-protected bytes in order after all of those.
    uint32_t liuLower = liuHeader + aiuFrames * (liuHigher + 1);
    for (uint32_t f = 0; f < aiuFrames; ++f) {
        const uint32_t liuLength = lSpans[f].miuEnd - lSpans[f].miuBegin;
        const uint8_t* lpHigher = apBytes + liuHeader + f * (liuHigher + 1);
        std::vector<uint8_t> lFrame(lpHigher, lpHigher + (liuLength < liuHigher ? liuLength : liuHigher));
        const uint8_t liuCarried = lpHigher[liuHigher];
        if (liuLength > liuHigher) {
            const uint32_t liuRest = liuLength - liuHigher;
            if (liuLower + liuRest > aiuLength) {
                lCheck.mbHeaderValid = false;
                return lCheck;
            }
            lFrame.insert(lFrame.end(), apBytes + liuLower, apBytes + liuLower + liuRest);
            liuLower += liuRest;
        }
        if (FrameCrc(lFrame) != liuCarried) {
            ++lCheck.miuCrcFailures;
        }
    }
    return lCheck;
}
