#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drmutil/NameResolver.h"

class MonotonicClock;

// The process's list of UDP destinations: one NameResolver, tested again
// and again on a thread of its own, addresses by an ICMP echo exchange,
// names by the host's name service.
//
// The daemon is made once, by the first call of any routine here, and lives
// to the end of the process (it is never destroyed, so its thread never
// runs over freed state at exit). Its clock is the host's unless MakeDaemon
// gave it another before anything else used it.
class CNameResolutionDaemon {
public:
    // Makes the process's daemon on the given clock (a view that must live
    // to the end of the process). False, changing nothing, when the daemon
    // was already made.
    static bool MakeDaemon(MonotonicClock& aClock);

    // How the destination stands: ADDRESS_USABLE at once for multicast and
    // local destinations (never listed); otherwise the state of its entry,
    // ADDRESS_UNTESTED for a text asked about the first time (it is listed).
    static uint32_t GetAddressStatus(const char* apszAddress);
    // The same answer, without making the testing thread: a sender asks
    // before a datagram and calls StartNameResolution after it, so its
    // first datagram does not wait for a thread to be made.
    static uint32_t GetAddressStatusUnstarted(const char* apszAddress);
    // Appends an entry for the text (a dotted address, or a host name that
    // is cut at its first ".").
    static void AddAddress(const char* apszAddress);
    // Makes the daemon's thread at the first call; safe to call from any
    // number of threads at once.
    static void StartNameResolution();

    // Classic inet_addr text: one to four numbers, decimal, octal or hex;
    // the all-ones value (255.255.255.255) does not count.
    static bool IsDottedAddress(const char* apszAddress);
    // First byte of the converted address is 224 to 239.
    static bool IsMulticastAddress(const char* apszAddress);
    // The text begins with the local host's name cut at its first ".".
    static bool IsOwnHostName(const char* apszName);
    // "127.0.0.1" or the dotted address of one of the host's IPv4 interfaces.
    static bool IsOwnAddress(const char* apszAddress);
    static bool IsLocalAddress(const char* apszAddress);

    // Copy of the list, in the order the entries were added.
    static std::vector<AddressEntry> GetAddressList();

    // Replaceable services of the process's daemon, so a program's tests
    // can make a destination fail without a network. Null restores the
    // default. See NameServices.
    using ProbeFunction = bool (*)(const char* apszAddress);
    using LookupFunction = bool (*)(const char* apszText, char* apszResult, std::size_t aiuSize);
    static void SetProbe(ProbeFunction apfProbe);
    static void SetNameLookups(LookupFunction apfForward, LookupFunction apfReverse);

    // See NameResolver::SetFailureThreshold.
    static void SetFailureThreshold(uint32_t aiuTests);
    static uint32_t GetFailureThreshold();

    CNameResolutionDaemon() = delete;
};
