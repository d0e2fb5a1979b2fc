#pragma once

#include <cstdint>
#include <vector>

// An AAC audio super-frame as one stream of a transmission frame carries it
// in robustness modes A to D (400 ms): a header with the border of every
// frame but the last (12 bits each, in bytes from the start of the frames'
// payload, padded to a whole byte), then each frame's higher-protected
// bytes followed by its CRC-8, then each frame's lower-protected bytes.
// The CRC-8 here covers the frame's bytes, higher-protected part first.
class AudioSuperFrame {
public:
    // Frames per super-frame for an SDC sampling rate code (1: 12 kHz, 5
    // frames; 3: 24 kHz, 10 frames); 0 for the others.
    static uint32_t Frames(uint8_t aiuSamplingRate);
    static uint32_t HeaderBytes(uint32_t aiuFrames) { return ((aiuFrames - 1) * 12 + 7) / 8; }
    // Smallest stream that holds a super-frame of empty frames.
    static uint32_t MinimumBytes(uint32_t aiuFrames) { return HeaderBytes(aiuFrames) + aiuFrames; }
    // Higher-protected bytes of each frame for a stream part A of that many
    // bytes (the header, the CRCs and those bytes lie in part A).
    static uint32_t HigherProtectedBytes(uint32_t aiuFrames, uint32_t aiuPartA);

    // A super-frame of aiuStreamBytes whose frames split the payload
    // evenly (the last takes the rest), each frame filled by aFill.
    static std::vector<uint8_t> Build(uint32_t aiuStreamBytes, uint32_t aiuPartA, uint32_t aiuFrames,
                                      uint8_t (*apFill)(uint32_t aiuFrame, uint32_t aiuByte) = nullptr);

    struct Check {
        bool mbHeaderValid = false; // borders rising and inside the stream
        uint32_t miuFrames = 0;
        uint32_t miuCrcFailures = 0;
    };
    static Check Verify(const uint8_t* apBytes, uint32_t aiuLength, uint32_t aiuPartA, uint32_t aiuFrames);
};
