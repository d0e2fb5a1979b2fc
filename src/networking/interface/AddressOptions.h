#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The per-destination settings of a sending DCP address, read from its
// options word (what follows '?'), '&'-separated: fec=N (N 0 off, 1 on at
// the strength of the settings store, 2 to 7 on at that strength), crc=0,
// spread=MS (the time one packet's fragments are spread over, 0 to 400),
// interleave=K (fragments of K successive packets sent interleaved, 1 to
// 8; 1 none), mtu=BYTES (largest datagram, 576 to 1472), ttl=N (multicast
// hops, 1 to 255). An option left out keeps the stack's default.
class AddressOptions {
public:
    static constexpr uint32_t MIN_MTU = 576;
    static constexpr uint32_t MAX_MTU = 1472;
    static constexpr uint32_t MAX_SPREAD_MS = 400;
    static constexpr uint32_t MAX_FEC = 7;
    static constexpr uint32_t MAX_TTL = 255;
    static constexpr uint32_t MAX_INTERLEAVE = 8;

    // Strict: false with the reason in *apError for an unknown option or a
    // value out of its range. A builder that only applies what it can read
    // ignores the answer.
    bool Parse(std::string_view aWord, std::string* apError);

    int32_t miFec = -1;    // -1: not given
    int32_t miSpreadMs = -1;
    uint32_t miuMtu = 0;   // 0: not given
    uint32_t miuTtl = 0;
    uint32_t miuInterleave = 0; // 0: not given
    bool mbCrcOff = false;
};
