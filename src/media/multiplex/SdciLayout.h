#pragma once

#include <cstdint>
#include <vector>

// The "sdci" item of an MDI unit laid out as the multiplex description of
// the DRM SDC: one byte with 4 reserved bits and the protection levels of
// parts A and B (2 bits each), then 3 bytes per stream giving the lengths
// of its parts A and B in bytes, 12 bits each, big-endian.
class SdciLayout {
public:
    static constexpr uint32_t MAX_PART_BYTES = 4095;
    // A stream the description can give: both parts full.
    static constexpr uint32_t MAX_STREAM_BYTES = 2 * MAX_PART_BYTES;

    struct Stream {
        uint16_t miuPartA = 0;
        uint16_t miuPartB = 0;
        uint32_t Bytes() const { return uint32_t(miuPartA) + miuPartB; }
        bool operator==(const Stream&) const = default;
    };

    uint8_t miuProtectionA = 0; // 0..3
    uint8_t miuProtectionB = 0;
    std::vector<Stream> mStreams;

    // Streams of these lengths, all in part B (equal error protection)
    // where they fit, the rest in part A.
    static SdciLayout ForStreams(const std::vector<uint32_t>& aBytes, uint8_t aiuProtectionA = 0,
                                 uint8_t aiuProtectionB = 0);

    std::vector<uint8_t> Encode() const;
    // False when aiuSize is not 1 + 3 per stream (the reserved bits are
    // not looked at).
    static bool Decode(const uint8_t* apBytes, uint32_t aiuSize, SdciLayout* apLayout);
};
