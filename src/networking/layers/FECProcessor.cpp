#include "networking/layers/FECProcessor.h"

#include "drmutil/ErrorTrace.h"
#include "networking/wire/Packet.h"

#include <cstring>
#include <memory>
#include <new>

FECProcessor::FECProcessor() = default;

const ReedSolomonCodec* FECProcessor::PftCodec()
{
    const ReedSolomonCodec* lpcCodec = SharedReedSolomon(8, 0x11D, 1, 1, 48, 0);
    if (lpcCodec == nullptr)
        DCP_ASSERT(0);
    return lpcCodec;
}

FECProcessor::~FECProcessor() = default;

Outcome FECProcessor::Decode(Packet* apcPacket, int32_t ainFragmentsNumber, const uint32_t* aidwGivenUp,
                          int32_t ainGivenUpCount, bool abCorrectErrors)
{
    if (apcPacket == nullptr || ainFragmentsNumber <= 0 || ainGivenUpCount < 0)
        return FAILED;
    if (ainGivenUpCount > 0 && aidwGivenUp == nullptr)
        return FAILED;
    // Without given-up fragments no row is decoded, so a stream that loses
    // nothing never needs the codec's tables.
    const bool lbDecode = ainGivenUpCount > 0 || abCorrectErrors;
    if (lbDecode && cpcRSDecoder == nullptr)
        cpcRSDecoder = PftCodec();
    if (lbDecode && cpcRSDecoder == nullptr)
        return FAILED;

    const uint32_t liuSize = apcPacket->GetSize();
    const uint32_t liuFragments = static_cast<uint32_t>(ainFragmentsNumber);
    if (liuSize % liuFragments != 0)
        return FAILED;
    const uint32_t linFragmentsSize = liuSize / liuFragments;

    // An unsorted list, or one naming a fragment that does not exist, would
    // leave bytes of a given-up fragment unmarked and decode filler as data.
    for (int32_t i = 0; i < ainGivenUpCount; ++i) {
        if (aidwGivenUp[i] >= liuFragments || (i > 0 && aidwGivenUp[i] <= aidwGivenUp[i - 1]))
            return FAILED;
    }

    const uint32_t liuDataLength = cidwDataLength;
    const uint32_t liuWordLength = cidwDataLength + cidwParityLength;
    const uint32_t k = cidwRSk;
    if (k == 0 || k > liuDataLength || liuWordLength > 255)
        return FAILED;
    const uint32_t liuRowLength = k + cidwParityLength;
    const uint32_t liuRows = liuSize / liuRowLength;
    const uint32_t liuRowData = liuRows * k;
    // Values a sender never produces can leave nothing (or less) to hand up.
    if (liuRowData <= cidwRSz)
        return FAILED;
    const uint32_t liuOutput = liuRowData - cidwRSz;

    std::unique_ptr<uint8_t[]> lpcWork(new (std::nothrow) uint8_t[liuRowData + 255]);
    std::unique_ptr<uint8_t[]> lpcImage(new (std::nothrow) uint8_t[liuSize]);
    std::unique_ptr<uint8_t[]> lpcLost(new (std::nothrow) uint8_t[liuFragments]);
    if (!lpcWork || !lpcImage || !lpcLost)
        return FAILED;

    // Undo the interleaving: image byte b * f + j is payload byte b of
    // fragment j.
    const uint8_t* lpcData = apcPacket->View().Data();
    uint8_t* lpcOut = lpcImage.get();
    for (uint32_t b = 0; b < linFragmentsSize; ++b) {
        for (uint32_t j = 0; j < liuFragments; ++j)
            *lpcOut++ = lpcData[j * linFragmentsSize + b];
    }
    std::memset(lpcLost.get(), 0, liuFragments);
    for (int32_t i = 0; i < ainGivenUpCount; ++i)
        lpcLost[aidwGivenUp[i]] = 1;

    bool lbFailed = false;
    int liErasures[256];
    for (uint32_t liuRow = 0; liuRow < liuRows; ++liuRow) {
        const uint8_t* lpcRow = lpcImage.get() + liuRow * liuRowLength;
        // Data at 0 .. k-1, zeros up to the data length, parity at the end of
        // the code word; the next row's data overwrites zeros and parity.
        uint8_t* lpcWord = lpcWork.get() + liuRow * k;
        std::memcpy(lpcWord, lpcRow, k);
        if (!lbDecode)
            continue;
        std::memset(lpcWord + k, 0, liuDataLength - k);
        std::memcpy(lpcWord + liuDataLength, lpcRow + k, cidwParityLength);

        int liCount = 0;
        uint32_t j = (liuRow * liuRowLength) % liuFragments;
        for (uint32_t t = 0; t < liuRowLength; ++t) {
            if (lpcLost[j])
                liErasures[liCount++] = static_cast<int>(t < k ? t : t + liuDataLength - k);
            if (++j == liuFragments)
                j = 0;
        }
        // More erasures than parity bytes cannot be filled in; the decoder
        // answers -1 for them without touching the word.
        if (DecodeReedSolomon(cpcRSDecoder, lpcWord, liErasures, liCount) < 0)
            lbFailed = true;
    }

    // The output is shorter than the input it replaces, so it always fits.
    static_cast<void>(apcPacket->Replace(liuOutput, lpcWork.get()));
    return lbFailed ? FAILED : SUCCESSFUL;
}
