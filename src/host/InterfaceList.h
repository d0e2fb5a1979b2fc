#pragma once

#include <cstddef>
#include <cstdint>

// The host's IPv4 interface addresses as dotted text, in the order the
// system lists them (getifaddrs). At most MAX_INTERFACES addresses are
// examined, the loopback address "127.0.0.1" among them, which is skipped.
class InterfaceList {
public:
    static constexpr int MAX_INTERFACES = 10;
    static constexpr std::size_t ADDRESS_SIZE = 16; // "255.255.255.255" and terminator

    // Fills apszAddresses with up to aiMax addresses. Returns their number,
    // or -1 when the list cannot be had (the host's error number then goes
    // to apiError when given).
    static int Read(char (*apszAddresses)[ADDRESS_SIZE], int aiMax, int* apiError = nullptr);

    // The aiuIndex-th address (counting from 0) into apszAddress (at least
    // ADDRESS_SIZE bytes); false when there is no such address.
    static bool GetAddress(uint32_t aiuIndex, char* apszAddress);

    // True when the text equals the dotted form of one of the addresses.
    static bool Contains(const char* apszAddress);
};
