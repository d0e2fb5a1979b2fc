#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// States of a destination in the daemon's list.
constexpr uint32_t ADDRESS_UNTESTED = 0;
constexpr uint32_t ADDRESS_USABLE = 1;
constexpr uint32_t ADDRESS_FAILED = 2;

// One destination. Texts are cut to fit their field with the terminator.
struct AddressEntry {
    uint32_t miStatus;
    char miAddress[16]; // dotted address; empty until a name has been looked up
    char miName[32];    // host name without its domain; empty until known
    uint32_t miFailedTests; // failed tests in a row since the last good one
};

// Process-wide list of UDP destinations, tested again and again on a thread
// of its own: addresses by an ICMP echo exchange, names by the host's name
// service. Questions never wait for a test, only for the list lock, which
// is never held during a lookup or a probe.
//
// The daemon is made once, by the first call of any routine here, and lives
// to the end of the process (it is never destroyed, so its thread never
// runs over freed state at exit).
class CNameResolutionDaemon {
public:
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
    // Makes the daemon and its thread at the first call; safe to call from
    // any number of threads at once.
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

    // Replaceable services, so the daemon's logic can be exercised without
    // a network. Null restores the default. A probe answers whether the
    // dotted address replied; a lookup writes its answer (a dotted address
    // for the forward one, a host name for the reverse one) into a buffer
    // of the given size and answers whether it found one.
    using ProbeFunction = bool (*)(const char* apszAddress);
    using LookupFunction = bool (*)(const char* apszText, char* apszResult, std::size_t aiuSize);
    static void SetProbe(ProbeFunction apfProbe);
    static void SetNameLookups(LookupFunction apfForward, LookupFunction apfReverse);

    // A destination becomes ADDRESS_FAILED only after this many tests in a
    // row have failed (at least 1, the default: the first failure counts);
    // before that it keeps the state it had. One lost echo reply then does
    // not stop a feed. A good test always makes it ADDRESS_USABLE.
    static void SetFailureThreshold(uint32_t aiuTests);
    static uint32_t GetFailureThreshold();

    // The thread's body: passes over the list, cPollPeriod apart, for ever.
    virtual void Run();
    // Makes the daemon's thread running Run at the given host thread level
    // (0 is the normal level, the one the daemon uses).
    virtual void StartThread(int aiPriority);

    CNameResolutionDaemon(const CNameResolutionDaemon&) = delete;
    CNameResolutionDaemon& operator=(const CNameResolutionDaemon&) = delete;

protected:
    CNameResolutionDaemon();
    ~CNameResolutionDaemon() = default;

private:
    // Tests one copied entry; the result is written back only when the list
    // has not changed meanwhile.
    static void TestEntry(AddressEntry& alEntry);
    // Makes the list and its lock at the first call (no thread).
    static void MakeList();

    // These live to the end of the process on purpose: the daemon's thread
    // may still use them while static objects are being destroyed.
    static std::vector<AddressEntry>* cAddressList;
    static std::mutex* cListLockSemaphore;
    static bool cListChanged;
    static CNameResolutionDaemon* sinDaemon;

    uint32_t cPollPeriod;
};
