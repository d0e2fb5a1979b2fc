/*
 * Wraps the host's name functions so that callers need no socket headers: names to addresses,
 * addresses to names, and access to the resolver's opaque list entries. GetAddressInfo hands out a
 * list that frees itself, and Family and Address read its entries. The functions share no state of
 * their own.
 */
#include "host/NameLookup.h"

#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

const int NameLookup::FAMILY_UNSPECIFIED = AF_UNSPEC;
const int NameLookup::FAMILY_IPV4 = AF_INET;
const int NameLookup::FAMILY_IPV6 = AF_INET6;

void SocketAddressListDeleter::operator()(addrinfo* apList) const
{
    if (apList != nullptr) {
        freeaddrinfo(apList);
    }
}

bool NameLookup::GetHostName(char* apszName, std::size_t aiuSize)
{
    // Without this, the failure path below would write a terminator into a buffer that has no room
    // for one.
    if (aiuSize == 0) {
        return false;
    }
    // A name cut to fit may come back without a terminator.
    if (gethostname(apszName, aiuSize) != 0 || std::memchr(apszName, '\0', aiuSize) == nullptr) {
        apszName[0] = '\0';
        return false;
    }
    return true;
}

bool NameLookup::ForwardIPv4(const char* apszName, char* apszDotted, std::size_t aiuSize)
{
    addrinfo lHints{};
    lHints.ai_family = AF_INET;
    addrinfo* lpList = nullptr;
    if (getaddrinfo(apszName, nullptr, &lHints, &lpList) != 0 || lpList == nullptr) {
        return false;
    }
    // Takes over the list at once, so it is freed whether or not the conversion below succeeds.
    SocketAddressList lList(lpList);
    const auto* lpAddress = reinterpret_cast<const sockaddr_in*>(lpList->ai_addr);
    // Fails when the buffer is too small for the text; 16 bytes hold any dotted IPv4 address.
    return inet_ntop(AF_INET, &lpAddress->sin_addr, apszDotted, static_cast<socklen_t>(aiuSize)) != nullptr;
}

bool NameLookup::ReverseIPv4(const char* apszDotted, char* apszName, std::size_t aiuSize)
{
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    // Only 1 means success; malformed text gives 0. Host names are not resolved here.
    if (inet_pton(AF_INET, apszDotted, &lAddress.sin_addr) != 1) {
        return false;
    }
    // NI_NAMEREQD makes an address without a name an error; otherwise the call would succeed and
    // give back the dotted digits as the name.
    return getnameinfo(reinterpret_cast<const sockaddr*>(&lAddress), sizeof lAddress, apszName,
                       static_cast<socklen_t>(aiuSize), nullptr, 0, NI_NAMEREQD) == 0;
}

int NameLookup::GetAddressInfo(const char* apszHost, const char* apszService, int aiFamily, int aiSocketType,
                               int aiProtocol, SocketAddressList& alList)
{
    addrinfo lHints{};
    lHints.ai_family = aiFamily;
    lHints.ai_socktype = aiSocketType;
    lHints.ai_protocol = aiProtocol;
    // The passive flag makes a null host mean the wildcard address, for binding; without it the
    // resolver would give the loopback address.
    lHints.ai_flags = apszHost == nullptr ? AI_PASSIVE : 0;
    addrinfo* lpList = nullptr;
    int liResult = getaddrinfo(apszHost, apszService, &lHints, &lpList);
    if (liResult != 0) {
        // The caller may pass a list still holding an earlier answer; emptying it keeps that from
        // being taken for the result of this call.
        alList.reset();
        return liResult;
    }
    alList.reset(lpList);
    return 0;
}

int NameLookup::GetNumericName(const sockaddr* apAddress, uint32_t aiuLength, char* apszHost, std::size_t aiuHostSize,
                               char* apszService, std::size_t aiuServiceSize)
{
    // The numeric flags keep this from asking the name service, so port 80 comes back as "80" and
    // not as a service name.
    return getnameinfo(apAddress, static_cast<socklen_t>(aiuLength), apszHost, static_cast<socklen_t>(aiuHostSize),
                       apszService, static_cast<socklen_t>(aiuServiceSize), NI_NUMERICHOST | NI_NUMERICSERV);
}

int NameLookup::Family(const addrinfo* apEntry)
{
    return apEntry->ai_family;
}

// The address returned lies inside the list entry, so it may be used only as long as the list
// lives.
const sockaddr* NameLookup::Address(const addrinfo* apEntry, uint32_t* apiuLength)
{
    *apiuLength = static_cast<uint32_t>(apEntry->ai_addrlen);
    return apEntry->ai_addr;
}

uint32_t NameLookup::AddressLength(const sockaddr* apAddress)
{
    switch (apAddress->sa_family) {
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_INET6:
        return sizeof(sockaddr_in6);
    // For other families the full storage size is given, an upper bound and not the exact length.
    default:
        return sizeof(sockaddr_storage);
    }
}
