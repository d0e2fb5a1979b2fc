#include "networking/layers/PFTFragmenter.h"

#include "networking/layers/FECProcessor.h"
#include "networking/layers/Layer.h"
#include "networking/wire/PFTPacket.h"
#include "networking/wire/Packet.h"
#include "networking/layers/ReedSolomonCodec.h"
#include "networking/wire/StatusCodes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

void PFTFragmenter::SetMode(uint32_t aiuMode)
{
    cidwMode = aiuMode;
    if (aiuMode == PFT_NONE || aiuMode == PFT_NO_FRAGMENTATION) {
        cidwFIDXIndex = 0;
        cidwFCOUNT = 1;
    }
}

void PFTFragmenter::SetSupportedErrors(uint32_t aiuErrors)
{
    cidwSupportedErrors = std::clamp(aiuErrors, 1u, MAX_SUPPORTED_ERRORS);
}

uint32_t PFTFragmenter::HeaderSize() const
{
    uint32_t liuSize = PFTPacket::BASE_HEADER_SIZE;
    if (cidwMode == PFT_FEC)
        liuSize += PFTPacket::FEC_FIELDS_SIZE;
    if (cidwAddressing == 1)
        liuSize += PFTPacket::ADDRESS_FIELDS_SIZE;
    return liuSize;
}

Outcome PFTFragmenter::SendFragment(Layer& aLower, const uint8_t* apPayload, uint32_t aiuLength, uint32_t aiuFindex,
                                     uint32_t aiuFcount, bool abFEC, uint8_t aiuRSk, uint8_t aiuRSz,
                                     int32_t* apiStatus)
{
    auto lpFragment = std::make_unique<PFTPacket>(HeaderSize() + aiuLength);
    PFTPacket& lcFragment = *lpFragment;
    if (abFEC)
        lcFragment.SetFEC(aiuRSk, aiuRSz);
    if (cidwAddressing == 1)
        lcFragment.SetAddress(cwSourceAddress, cwDestAddress);
    if (lcFragment.SetPayload(aiuLength, apPayload) != SUCCESSFUL) {
        *apiStatus = lcFragment.GetError();
        return FAILED;
    }
    lcFragment.Build(cwPSEQ, aiuFindex, aiuFcount);
    if (cpKept != nullptr) {
        cpKept->push_back(std::move(lpFragment));
        return SUCCESSFUL;
    }
    if (aLower.Send(&lcFragment) != SUCCESSFUL) {
        *apiStatus = aLower.GetStatus();
        return FAILED;
    }
    return SUCCESSFUL;
}

Outcome PFTFragmenter::Send(Packet& aPacket, Layer& aLower, int32_t* apiStatus)
{
    switch (cidwMode) {
    case PFT_NONE:
        if (aLower.Send(&aPacket) == SUCCESSFUL)
            return SUCCESSFUL;
        *apiStatus = aLower.GetStatus();
        return FAILED;

    case PFT_NO_FRAGMENTATION: {
        const uint32_t liuLength = aPacket.GetSize();
        if (liuLength > aLower.cMaxPacketSize - std::min(aLower.cMaxPacketSize, HeaderSize()) ||
            liuLength > PFTPacket::MAX_PLEN) {
            *apiStatus = PACKET_TOO_LARGE;
            return FAILED;
        }
        if (liuLength == 0) {
            // Nothing to carry; the AF layer never hands down an empty packet.
            *apiStatus = PACKET_READ_OVERFLOW;
            return FAILED;
        }
        if (SendFragment(aLower, aPacket.cBuffer, liuLength, cidwFIDXIndex, cidwFCOUNT, false, 0, 0, apiStatus) !=
            SUCCESSFUL)
            return FAILED;
        ++cwPSEQ;
        return SUCCESSFUL;
    }

    case PFT_FRAGMENTATION:
        if (cInterleaver.Depth() > 1)
            return SendInterleaved(aPacket, aLower, apiStatus);
        return SendFragmented(aPacket, aLower, apiStatus);

    case PFT_FEC:
        if (cInterleaver.Depth() > 1)
            return SendInterleaved(aPacket, aLower, apiStatus);
        return SendProtected(aPacket, aLower, apiStatus);

    default:
        return FAILED;
    }
}

Outcome PFTFragmenter::SendFragmented(Packet& aPacket, Layer& aLower, int32_t* apiStatus)
{
    const uint32_t liuLength = aPacket.GetSize();
    const uint32_t liuLimit = aLower.cMaxPacketSize;
    const uint32_t liuHeader = HeaderSize();
    if (liuLength == 0) {
        *apiStatus = PACKET_READ_OVERFLOW;
        return FAILED;
    }
    if (liuLimit <= liuHeader) {
        // Not even one payload byte fits under the transport's limit.
        *apiStatus = PACKET_TOO_LARGE;
        return FAILED;
    }
    // Plen has 14 bits: a transport with a larger limit still gets at most
    // that many payload bytes per fragment.
    const uint32_t liuFragmentSize = std::min(liuLimit - liuHeader, PFTPacket::MAX_PLEN);
    const uint32_t liuCount = (liuLength + liuFragmentSize - 1) / liuFragmentSize;
    cidwFCOUNT = liuCount;
    aPacket.ResetPositions();

    std::vector<uint8_t> lChunk(liuFragmentSize);
    for (cidwFIDXIndex = 0; cidwFIDXIndex < liuCount; ++cidwFIDXIndex) {
        const bool lbLast = cidwFIDXIndex + 1 == liuCount;
        const uint32_t liuTake = lbLast ? liuLength - (liuCount - 1) * liuFragmentSize : liuFragmentSize;
        if (aPacket.Read(liuTake, lChunk.data()) != SUCCESSFUL) {
            *apiStatus = aPacket.GetError();
            return FAILED;
        }
        if (SendFragment(aLower, lChunk.data(), liuTake, cidwFIDXIndex, liuCount, false, 0, 0, apiStatus) !=
            SUCCESSFUL)
            return FAILED;
        if (lbLast)
            break;
        // A pause cut short means the task must stop: give up the packet.
        if (!Pause(ciuSpreadMs / liuCount))
            return FAILED;
    }
    ++cwPSEQ;
    return SUCCESSFUL;
}

Outcome PFTFragmenter::SendProtected(Packet& aPacket, Layer& aLower, int32_t* apiStatus)
{
    const uint32_t L = aPacket.GetSize();
    const uint32_t liuLimit = aLower.cMaxPacketSize;
    const uint32_t liuHeader = HeaderSize();
    if (L == 0) {
        *apiStatus = PACKET_READ_OVERFLOW;
        return FAILED;
    }
    if (liuLimit <= liuHeader) {
        *apiStatus = PACKET_TOO_LARGE;
        return FAILED;
    }
    if (cpcRSEncoder == nullptr)
        cpcRSEncoder = FECProcessor::PftCodec();
    if (cpcRSEncoder == nullptr)
        return FAILED;
    const uint32_t E = std::clamp(cidwSupportedErrors, 1u, MAX_SUPPORTED_ERRORS);
    const uint64_t c = (uint64_t(L) + RS_DATA_LENGTH - 1) / RS_DATA_LENGTH;  // RS rows
    const uint64_t k = (L + c - 1) / c;                                        // AF bytes per row
    const uint64_t p = k * c - L;                                              // zeros in the last row
    const uint64_t S = std::min<uint64_t>((RS_PARITY_LENGTH / (E + 1)) * c,
                                          std::min(liuLimit - liuHeader, PFTPacket::MAX_PLEN));
    const uint64_t N = (k + RS_PARITY_LENGTH) * c;
    const uint64_t f = (N + S - 1) / S;
    const uint64_t s = (N + f - 1) / f;
    // RSz has 8 bits and Fcount 24: a packet that large cannot be described.
    if (p > 0xFF || f > 0xFFFFFF) {
        *apiStatus = PACKET_TOO_LARGE;
        return FAILED;
    }
    cidwFCOUNT = uint32_t(f);

    // Rows of k data bytes and 48 parity bytes, then zeros up to s * f.
    std::vector<uint8_t> lImage(s * f, 0);
    uint8_t lBlock[RS_DATA_LENGTH + RS_PARITY_LENGTH];
    aPacket.ResetPositions();
    for (uint64_t i = 0; i < c; ++i) {
        const uint32_t liuTake = uint32_t(i + 1 == c ? k - p : k);
        std::memset(lBlock, 0, RS_DATA_LENGTH);
        if (aPacket.Read(liuTake, lBlock) != SUCCESSFUL) {
            *apiStatus = aPacket.GetError();
            return FAILED;
        }
        EncodeReedSolomon(cpcRSEncoder, lBlock, lBlock + RS_DATA_LENGTH);
        uint8_t* lpRow = lImage.data() + i * (k + RS_PARITY_LENGTH);
        std::memcpy(lpRow, lBlock, k);
        std::memcpy(lpRow + k, lBlock + RS_DATA_LENGTH, RS_PARITY_LENGTH);
    }

    // Fragment j carries image bytes j, j + f, j + 2f, ...: every fragment
    // holds only a few bytes of any one row.
    std::vector<uint8_t> lPayload(s);
    for (uint32_t j = 0; j < f; ++j) {
        cidwFIDXIndex = j;
        for (uint64_t b = 0; b < s; ++b)
            lPayload[b] = lImage[j + b * f];
        if (SendFragment(aLower, lPayload.data(), uint32_t(s), j, uint32_t(f), true, uint8_t(k), uint8_t(p),
                         apiStatus) != SUCCESSFUL)
            return FAILED;
        // Cut short after the last fragment, the packet is out all the same.
        if (!Pause(uint32_t(ciuSpreadMs / f)) && j + 1 < f)
            return FAILED;
    }
    ++cwPSEQ;
    return SUCCESSFUL;
}

Outcome PFTFragmenter::SendInterleaved(Packet& aPacket, Layer& aLower, int32_t* apiStatus)
{
    // The packet is cut as without interleaving (its Pseq used up only when
    // it is cut whole); only the order and the time its fragments leave
    // change.
    PFTInterleaver::Fragments lFragments;
    cpKept = &lFragments;
    const Outcome lCut = cidwMode == PFT_FEC ? SendProtected(aPacket, aLower, apiStatus)
                                             : SendFragmented(aPacket, aLower, apiStatus);
    cpKept = nullptr;
    if (lCut != SUCCESSFUL)
        return FAILED;
    PFTInterleaver::Fragments lDue;
    cInterleaver.Push(std::move(lFragments), &lDue);
    return SendKept(lDue, aLower, true, apiStatus);
}

Outcome PFTFragmenter::Flush(Layer& aLower, int32_t* apiStatus)
{
    PFTInterleaver::Fragments lDue;
    cInterleaver.Drain(&lDue);
    return SendKept(lDue, aLower, false, apiStatus);
}

Outcome PFTFragmenter::SendKept(PFTInterleaver::Fragments& aFragments, Layer& aLower, bool abPaced,
                                int32_t* apiStatus)
{
    const size_t liuCount = aFragments.size();
    for (size_t i = 0; i < liuCount; ++i) {
        if (aLower.Send(aFragments[i].get()) != SUCCESSFUL) {
            *apiStatus = aLower.GetStatus();
            return FAILED;
        }
        // A pause cut short means the task must stop: the rest of the turn
        // is given up.
        if (abPaced && i + 1 < liuCount && !cpClock->SleepForMs(ciuSpreadMs / uint32_t(liuCount)))
            return FAILED;
    }
    return SUCCESSFUL;
}
