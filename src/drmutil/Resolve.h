#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/NameLookup.h"

// Reachability probe: one ICMP echo exchange with an address, and the
// socket address helpers it prints with. Calls must not overlap: the
// settings and the receive buffer are shared by all calls (in the system
// only the name resolution daemon's thread probes).
class Resolve {
public:
    static constexpr int PING_TTL = 128;
    static constexpr std::size_t PING_DATA_SIZE = 32;
    static constexpr std::size_t ECHO_REQUEST_SIZE = 8 + PING_DATA_SIZE;
    static constexpr uint32_t PING_WAIT_MS = 3000;
    static constexpr int PING_RECEIVE_ATTEMPTS = 4;

    // 1 when a packet came back from the address, 0 when none did within
    // the waits, -1 when the probe failed.
    static int PingAddress(const char* apszAddress);
    // The same with another wait for each reply than PING_WAIT_MS.
    static int PingAddress(const char* apszAddress, uint32_t aiuWaitMs);
    static bool IsReachable(const char* apszAddress);
    // What the last probe got, in words ("no reply within 3000 ms", "a
    // reply", "its ICMP socket failed: ..."); empty before the first.
    static std::string LastOutcome();
    // True: the probe and the helpers below print nothing, not even their
    // errors; the answers stay the same. A station logs no line a second.
    static void SetQuiet(bool abQuiet);
    // Where the progress lines go (standard output unless a program says
    // otherwise); null drops them. The error lines stay on standard error.
    static void SetProgressStream(std::FILE* apStream);

    // The host's socket addresses for the text, or its passive (wildcard)
    // address when the text is null. Prints the lookup error on failure.
    static SocketAddressList LookupSocketAddress(const char* apszAddress, const char* apszService, int aiFamily,
                                                 int aiSocketType, int aiProtocol);
    // Prints the numeric form of the address where the progress lines go.
    static void PrintNumericAddress(const sockaddr* apAddress, uint32_t aiuLength);
    // True when the numeric form of the address equals the text (also when
    // the numeric form cannot be made).
    static bool AddressMatchesText(const sockaddr* apAddress, uint32_t aiuLength, const char* apszText);

    // RFC 1071 Internet checksum of the bytes, as the 16-bit value whose
    // big-endian bytes go on the wire.
    static uint16_t InternetChecksum(const uint8_t* apData, std::size_t aiuSize);
    // The IPv4 echo request: type 8, code 0, identifier and sequence number
    // little-endian, 32 bytes of 'E', checksum over the whole.
    static void BuildEchoRequest(uint8_t (&apRequest)[ECHO_REQUEST_SIZE], uint16_t aiuIdentifier, uint16_t aiuSequence);
};
