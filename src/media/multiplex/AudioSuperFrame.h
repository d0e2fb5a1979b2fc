#pragma once

#include <cstdint>
#include <vector>

// An AAC audio super-frame as one stream of a transmission frame carries it
// in robustness modes A to D (400 ms): a header with the border of every
// frame but the last (12 bits each, in bytes from the start of the frames'
// payload, padded to a whole byte), then each frame's higher-protected
// bytes followed by its CRC-8, then each frame's lower-protected bytes.
// A frame's CRC-8 covers its error-sensitive bits, the AAC side information
// up to the spectral data; those are counted here for frames that carry no
// spectral data (scale factor bands 0, no TNS): silence, as generated (a
// frame of zero bytes: long window, global gain 0, no reordered spectral
// data). Other frames' CRCs are not checked: that would take the AAC
// decoder's own tables.
class AudioSuperFrame {
public:
    // Bytes of a silent mono frame's side information.
    static constexpr uint32_t SILENT_FRAME_BYTES = 5;
    // Frames per super-frame for an SDC sampling rate code (1: 12 kHz, 5
    // frames; 3: 24 kHz, 10 frames); 0 for the others.
    static uint32_t Frames(uint8_t aiuSamplingRate);
    static uint32_t HeaderBytes(uint32_t aiuFrames) { return ((aiuFrames - 1) * 12 + 7) / 8; }
    // Smallest stream that holds a super-frame of silent frames.
    static uint32_t MinimumBytes(uint32_t aiuFrames)
    {
        return HeaderBytes(aiuFrames) + aiuFrames * (1 + SILENT_FRAME_BYTES);
    }
    // Bits of a frame that its CRC covers, for a frame without spectral
    // data; 0 for any other (or one too short).
    static uint32_t CrcBits(const uint8_t* apFrame, uint32_t aiuLength, bool abStereo);
    // Higher-protected bytes of each frame for a stream part A of that many
    // bytes (the header, the CRCs and those bytes lie in part A).
    static uint32_t HigherProtectedBytes(uint32_t aiuFrames, uint32_t aiuPartA);

    // A super-frame of aiuStreamBytes of silent mono frames that split the
    // payload evenly (the last takes the rest).
    static std::vector<uint8_t> Build(uint32_t aiuStreamBytes, uint32_t aiuPartA, uint32_t aiuFrames);

    struct Check {
        bool mbHeaderValid = false; // borders rising and inside the stream
        uint32_t miuFrames = 0;
        uint32_t miuCrcFailures = 0;
        uint32_t miuUnchecked = 0;  // frames whose CRC could not be checked
    };
    static Check Verify(const uint8_t* apBytes, uint32_t aiuLength, uint32_t aiuPartA, uint32_t aiuFrames,
                        bool abStereo = false);
    // The CRC-8 of a frame over its first aiuBits bits.
    static uint8_t FrameCrc(const uint8_t* apFrame, uint32_t aiuBits);
};
