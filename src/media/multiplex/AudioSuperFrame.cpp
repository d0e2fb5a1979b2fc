#include "media/multiplex/AudioSuperFrame.h"

#include "media/multiplex/BitReader.h"
#include "media/multiplex/BitWriter.h"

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
    const uint32_t liuOverhead = HeaderBytes(aiuFrames) + aiuFrames;
    return aiuPartA > liuOverhead ? (aiuPartA - liuOverhead) / aiuFrames : 0;
}

namespace {

// Frame f's bytes within the payload: [begin, end).
struct Span {
    uint32_t miuBegin;
    uint32_t miuEnd;
};

} // namespace

uint8_t AudioSuperFrame::FrameCrc(const uint8_t* apFrame, uint32_t aiuBits)
{
    // The CRC-8 of the FAC, bit by bit: the covered bits need not fill
    // their last byte.
    uint8_t liuRegister = 0xFF;
    for (uint32_t i = 0; i < aiuBits; ++i) {
        const uint32_t liuBit = (apFrame[i / 8] >> (7 - i % 8)) & 1;
        const bool lbFeedback = ((liuRegister >> 7) & 1) != liuBit;
        liuRegister = uint8_t(liuRegister << 1);
        if (lbFeedback) {
            liuRegister ^= 0x1D;
        }
    }
    return uint8_t(~liuRegister);
}

uint32_t AudioSuperFrame::CrcBits(const uint8_t* apFrame, uint32_t aiuLength, bool abStereo)
{
    BitReader lBits(apFrame, aiuLength);
    if (lBits.Get(1) != 0) {
        return 0; // reserved bit
    }
    const uint32_t liuWindowSequence = lBits.Get(2);
    lBits.Get(1); // window shape
    uint32_t liuMaxSfb = 0;
    if (liuWindowSequence == 2) {
        liuMaxSfb = lBits.Get(4);
        lBits.Get(7); // grouping
    } else {
        liuMaxSfb = lBits.Get(6);
    }
    if (liuMaxSfb != 0) {
        return 0;
    }
    if (abStereo && lBits.Get(2) == 3) {
        return 0; // ms mask
    }
    for (int c = 0; c < (abStereo ? 2 : 1); ++c) {
        if (lBits.Get(1) != 0 || lBits.Get(1) != 0) {
            return 0; // TNS data, or a bit that must be zero
        }
        // Global gain, then the lengths of the reordered spectral data and
        // of its longest codeword.
        lBits.Get(8);
        lBits.Get(14);
        lBits.Get(6);
    }
    return lBits.Overrun() ? 0 : lBits.Position();
}

std::vector<uint8_t> AudioSuperFrame::Build(uint32_t aiuStreamBytes, uint32_t aiuPartA, uint32_t aiuFrames)
{
    if (aiuFrames == 0 || aiuStreamBytes < MinimumBytes(aiuFrames)) {
        return {};
    }
    const uint32_t liuPayload = aiuStreamBytes - HeaderBytes(aiuFrames) - aiuFrames;
    const uint32_t liuHigher = HigherProtectedBytes(aiuFrames, aiuPartA);
    // Silence: zero bytes, whatever follows the side information padding.
    std::vector<std::vector<uint8_t>> lFrames(aiuFrames);
    for (uint32_t f = 0; f < aiuFrames; ++f) {
        lFrames[f].assign(f + 1 < aiuFrames ? liuPayload / aiuFrames
                                            : liuPayload - (aiuFrames - 1) * (liuPayload / aiuFrames),
                          0);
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
        lStream.push_back(FrameCrc(lFrame.data(), CrcBits(lFrame.data(), uint32_t(lFrame.size()), false)));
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
                                               uint32_t aiuFrames, bool abStereo)
{
    Check lCheck;
    const uint32_t liuHeader = aiuFrames == 0 ? 0 : HeaderBytes(aiuFrames);
    if (aiuFrames == 0 || aiuLength < liuHeader + aiuFrames) {
        return lCheck;
    }
    const uint32_t liuPayload = aiuLength - liuHeader - aiuFrames;
    const uint32_t liuHigher = HigherProtectedBytes(aiuFrames, aiuPartA);
    // A part A longer than the stream leaves no room for what it promises.
    if (uint64_t(liuHeader) + uint64_t(aiuFrames) * (liuHigher + 1) > aiuLength) {
        return lCheck;
    }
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
        const uint32_t liuCovered = CrcBits(lFrame.data(), uint32_t(lFrame.size()), abStereo);
        if (liuCovered == 0) {
            ++lCheck.miuUnchecked;
        } else if (FrameCrc(lFrame.data(), liuCovered) != liuCarried) {
            ++lCheck.miuCrcFailures;
        }
    }
    return lCheck;
}
