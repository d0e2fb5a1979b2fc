#include "networking/transport/FileRecordScanner.h"

#include "networking/wire/BigEndian.h"

#include <cstring>

namespace {

bool NameIs(const uint8_t* apBytes, const char* apszName)
{
    return std::memcmp(apBytes, apszName, 4) == 0;
}

} // namespace

uint64_t FileRecordScanner::FindRecordName(const uint8_t* apData, uint64_t aiuSize, uint64_t aiuFrom)
{
    for (uint64_t liuAt = aiuFrom; liuAt + 4 <= aiuSize; ++liuAt) {
        const void* lpHit = std::memchr(apData + liuAt, 'f', size_t(aiuSize - liuAt - 3));
        if (lpHit == nullptr)
            break;
        liuAt = uint64_t(static_cast<const uint8_t*>(lpHit) - apData);
        if (NameIs(apData + liuAt, "fio_"))
            return liuAt;
    }
    return aiuSize;
}

FileRecordScanner::Step FileRecordScanner::Next(const uint8_t* apData, uint64_t aiuSize, uint64_t aiuOffset,
                                                bool abAtEnd, uint32_t aiuMaxPacket, Found* apFound)
{
    const uint64_t R = aiuOffset;
    if (R + RECORD_HEADER_SIZE > aiuSize)
        return abAtEnd ? Step::END : Step::MORE;
    const uint8_t* lpHeader = apData + R;
    const uint64_t liuValue = BitsToBytes(ReadBigEndian32(lpHeader + 4));
    const uint64_t liuItemEnd = R + 8 + liuValue;

    auto lDamaged = [&] {
        apFound->mNext = FindRecordName(apData, aiuSize, R + 1);
        return Step::DAMAGED;
    };
    // An item that runs past the data is damaged only where the data is
    // the whole rest of the file; a window may just end too early.
    if (liuValue > MAX_ITEM_SIZE)
        return lDamaged();
    if (liuItemEnd > aiuSize) {
        if (!abAtEnd)
            return Step::MORE;
        return lDamaged();
    }
    apFound->mNext = liuItemEnd;
    if (!NameIs(lpHeader, "fio_"))
        return Step::SKIP;

    uint64_t liuPacket = 0;
    uint64_t liuItems = 0; // bytes of the items around the packet
    uint64_t liuLength = 0;
    if (NameIs(lpHeader + 8, "time")) {
        if (ReadBigEndian32(lpHeader + 12) != 64 || !NameIs(lpHeader + 24, "afpf"))
            return Step::SKIP;
        liuLength = BitsToBytes(ReadBigEndian32(lpHeader + 28));
        liuPacket = R + 32;
        liuItems = 24;
    } else if (NameIs(lpHeader + 8, "afpf")) {
        liuLength = BitsToBytes(ReadBigEndian32(lpHeader + 12));
        liuPacket = R + 16;
        liuItems = 8;
    } else {
        return Step::SKIP;
    }
    if (liuItems + liuLength > liuValue)
        return lDamaged();
    // The next record is expected right after the packet.
    apFound->mNext = liuPacket + liuLength;
    if (liuLength > aiuMaxPacket)
        return Step::SKIP;
    apFound->mPacket = liuPacket;
    apFound->mLength = uint32_t(liuLength);
    return Step::PACKET;
}
