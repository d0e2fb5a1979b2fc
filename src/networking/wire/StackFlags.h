#pragma once

#include <cstdint>

// The settings a stack is built with, named, so that no call takes a bare
// 1 or 0 whose meaning depends on its place. The values are the numbers
// the older numeric forms take.

// Whether a stack (or its transport) sends or receives.
enum class Direction : uint32_t {
    RECEIVING = 0,
    SENDING = 1,
};

// Whether PFT fragments carry the source and destination address fields.
enum class Addressing : uint32_t {
    WITHOUT = 0,
    WITH = 1,
};

// Whether AF packets carry (sending) or are checked by (receiving) a CRC.
enum class CrcCheck : uint32_t {
    WITHOUT = 0,
    WITH = 1,
};

// How the PFT layer frames AF packets: not at all, one fragment each, as
// many fragments as the transport needs, or fragments with Reed-Solomon
// protection.
enum class PftMode : uint32_t {
    NONE = 0,
    NO_FRAGMENTATION = 1,
    FRAGMENTATION = 2,
    FEC = 3,
};
