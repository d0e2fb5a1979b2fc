#pragma once

#include <cstdint>

// Keeps the sent units to whole DRM super-frames of three transmission
// frames. The FAC identity names a frame's position: 0 and 3 the first,
// 1 the second, 2 the third. A unit is sent only when it has the position
// expected next, so the first unit sent opens a super-frame and a lost frame
// makes the following units wait for the position that comes next.
// Header only, so tests can use it without the program.
class SuperFrameAlignment {
public:
    // Answers whether a unit with this identity is sent; moves on if so.
    bool Accept(uint8_t aIdentity)
    {
        uint8_t lPosition = aIdentity == 3 ? 0 : aIdentity;
        if (lPosition != cState) {
            return false;
        }
        cState = static_cast<uint8_t>((cState + 1) % 3);
        return true;
    }

    // Position expected next: 0 the first frame, 1, 2.
    uint8_t GetState() const { return cState; }

private:
    uint8_t cState = 0;
};
