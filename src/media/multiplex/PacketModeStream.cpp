#include "media/multiplex/PacketModeStream.h"

#include "media/multiplex/DrmCrc.h"

uint32_t PacketModeStream::DataFieldBytes(uint32_t aiuStreamBytes)
{
    if (aiuStreamBytes < OVERHEAD + 1) {
        return 0;
    }
    const uint32_t liuLargest = MAX_DATA_FIELD + OVERHEAD;
    const uint32_t liuPackets = (aiuStreamBytes + liuLargest - 1) / liuLargest;
    return aiuStreamBytes / liuPackets - OVERHEAD;
}

std::vector<uint8_t> PacketModeStream::Build(uint32_t aiuStreamBytes, uint32_t aiuDataField, uint8_t aiuPacketId,
                                             uint32_t aiuFrame)
{
    std::vector<uint8_t> lStream(aiuStreamBytes, 0);
    if (aiuDataField == 0) {
        return lStream;
    }
    const uint32_t liuSize = aiuDataField + OVERHEAD;
    const uint32_t liuPackets = aiuStreamBytes / liuSize;
    for (uint32_t p = 0; p < liuPackets; ++p) {
        uint8_t* lp = lStream.data() + p * liuSize;
        const uint32_t liuNumber = aiuFrame * liuPackets + p;
        // Each packet a data unit of its own: first and last set.
        lp[0] = uint8_t(0xC0 | ((aiuPacketId & 3) << 4) | (liuNumber & 7));
        for (uint32_t i = 0; i < aiuDataField; ++i) {
            lp[1 + i] = uint8_t(liuNumber + i);
        }
        const uint16_t liuCrc = DrmCrc::Crc16(lp, 1 + aiuDataField);
        lp[1 + aiuDataField] = uint8_t(liuCrc >> 8);
        lp[2 + aiuDataField] = uint8_t(liuCrc);
    }
    return lStream;
}

PacketModeStream::Check PacketModeStream::Verify(const uint8_t* apBytes, uint32_t aiuLength, uint32_t aiuDataField)
{
    Check lCheck;
    if (aiuDataField == 0) {
        return lCheck;
    }
    const uint32_t liuSize = aiuDataField + OVERHEAD;
    for (uint32_t liuAt = 0; liuAt + liuSize <= aiuLength; liuAt += liuSize) {
        const uint8_t* lp = apBytes + liuAt;
        const uint16_t liuCarried = uint16_t((lp[1 + aiuDataField] << 8) | lp[2 + aiuDataField]);
        ++lCheck.miuPackets;
        if (DrmCrc::Crc16(lp, 1 + aiuDataField) != liuCarried) {
            ++lCheck.miuCrcFailures;
        }
    }
    return lCheck;
}
