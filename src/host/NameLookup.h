#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct addrinfo;
struct sockaddr;

struct SocketAddressListDeleter {
    void operator()(addrinfo* apList) const;
};
// A list of socket addresses from the host's resolver, released with it.
using SocketAddressList = std::unique_ptr<addrinfo, SocketAddressListDeleter>;

// Room for any socket address the host hands out, and its length.
struct SocketAddress {
    alignas(8) unsigned char mStorage[128];
    uint32_t miLength = 0;

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(mStorage); }
    sockaddr* Get() { return reinterpret_cast<sockaddr*>(mStorage); }
};

// Host name and the host's name service (getaddrinfo, getnameinfo).
class NameLookup {
public:
    // Address families as the host numbers them.
    static const int FAMILY_UNSPECIFIED;
    static const int FAMILY_IPV4;
    static const int FAMILY_IPV6;

    // The host's name into apszName; false, with an empty text, on failure
    // and when the name does not fit.
    static bool GetHostName(char* apszName, std::size_t aiuSize);

    // First IPv4 address of the name, in dotted decimal form.
    static bool ForwardIPv4(const char* apszName, char* apszDotted, std::size_t aiuSize);
    // Host name of a dotted IPv4 address; false when the service knows none.
    static bool ReverseIPv4(const char* apszDotted, char* apszName, std::size_t aiuSize);

    // Socket addresses for a host text and a service; a null host asks for
    // the passive (wildcard) address of the family. Returns 0, or the
    // resolver's error number with an empty list.
    static int GetAddressInfo(const char* apszHost, const char* apszService, int aiFamily, int aiSocketType,
                              int aiProtocol, SocketAddressList& alList);

    // Numeric host and service texts of a socket address. Returns 0 or the
    // resolver's error number.
    static int GetNumericName(const sockaddr* apAddress, uint32_t aiuLength, char* apszHost, std::size_t aiuHostSize,
                              char* apszService, std::size_t aiuServiceSize);

    // The first entry of a list: its family, and its address and length.
    static int Family(const addrinfo* apEntry);
    static const sockaddr* Address(const addrinfo* apEntry, uint32_t* apiuLength);
    // Length of the address a socket address holds, by its family.
    static uint32_t AddressLength(const sockaddr* apAddress);
};
