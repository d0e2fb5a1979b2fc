#pragma once

#include <cstdint>
#include <vector>

// A data stream in packet mode: packets of one length, each a header byte
// (first and last flags, packet id, padding indicator, continuity index),
// a data field and a CRC-16 over both; the bytes of the stream beyond the
// last whole packet are zero.
class PacketModeStream {
public:
    static constexpr uint32_t OVERHEAD = 3;
    static constexpr uint32_t MAX_DATA_FIELD = 255;
    // The data field length that fills a stream of aiuStreamBytes with the
    // fewest packets (0 when not even one fits).
    static uint32_t DataFieldBytes(uint32_t aiuStreamBytes);

    // The stream of frame aiuFrame: its packets' continuity indices count on
    // from the frame before, their data counts bytes.
    static std::vector<uint8_t> Build(uint32_t aiuStreamBytes, uint32_t aiuDataField, uint8_t aiuPacketId,
                                      uint32_t aiuFrame);

    struct Check {
        uint32_t miuPackets = 0;
        uint32_t miuCrcFailures = 0;
    };
    static Check Verify(const uint8_t* apBytes, uint32_t aiuLength, uint32_t aiuDataField);
};
