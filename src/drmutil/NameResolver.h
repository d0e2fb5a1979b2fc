#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "host/HostThread.h"

class MonotonicClock;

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

// What the resolver asks the network. A probe answers whether the dotted
// address replied; a lookup writes its answer (a dotted address for the
// forward one, a host name for the reverse one) into a buffer of the given
// size and answers whether it found one.
struct NameServices {
    std::function<bool(const char* apszAddress)> mProbe;
    std::function<bool(const char* apszText, char* apszResult, std::size_t aiuSize)> mForward;
    std::function<bool(const char* apszText, char* apszResult, std::size_t aiuSize)> mReverse;

    // The ICMP echo probe and the host's name service.
    static NameServices Host();
};

// A list of UDP destinations, tested again and again on a thread of its
// own, a poll period apart on the clock it is given. Questions never wait
// for a test, only for the list lock, which is never held during a lookup
// or a probe. The process has one, behind CNameResolutionDaemon; a test
// makes its own over a fake network and a fake clock.
class NameResolver {
public:
    static constexpr uint32_t POLL_PERIOD_MS = 1000;

    // The clock (a view) must outlive the resolver.
    NameResolver(MonotonicClock& aClock, NameServices aServices);
    // Ends the thread: its clock must let its sleep end (a fake clock is
    // stopped first).
    ~NameResolver();
    NameResolver(const NameResolver&) = delete;
    NameResolver& operator=(const NameResolver&) = delete;

    // USABLE at once for multicast and local destinations (never listed);
    // otherwise the state of its entry, UNTESTED for a text asked about the
    // first time (it is listed). Starts nothing.
    uint32_t GetAddressStatus(const char* apszAddress);
    // Appends an entry for the text (a dotted address, or a host name that
    // is cut at its first ".").
    void AddAddress(const char* apszAddress);
    // Copy of the list, in the order the entries were added.
    std::vector<AddressEntry> GetAddressList();

    // A destination becomes FAILED only after this many tests in a row have
    // failed (at least 1, the default); before that it keeps its state. A
    // good test always makes it USABLE.
    void SetFailureThreshold(uint32_t aiuTests);
    uint32_t GetFailureThreshold() const;

    // Makes the thread that runs the passes, at the first call. A detached
    // thread is never joined: only for a resolver that is never destroyed.
    void Start(bool abDetached = false);

private:
    // Passes over the list, a poll period apart, until the resolver goes.
    void Run();
    // Tests one copied entry; the result is written back only when the list
    // has not changed meanwhile.
    void TestEntry(AddressEntry& alEntry);
    static void MakeEntry(AddressEntry& alEntry, const char* apszText);

    MonotonicClock& cClock;
    NameServices cServices;
    std::mutex cListLock;
    std::vector<AddressEntry> cAddressList;
    bool cListChanged = false;
    std::atomic<uint32_t> ciuFailureThreshold{1};
    std::atomic<bool> cbEnding{false};
    std::once_flag cStarted;
    // A host thread: time-shared on every CPU even when its maker runs in
    // real time.
    HostThread cThread;
};
