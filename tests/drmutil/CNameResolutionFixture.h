#pragma once

// What the name resolution tests share: a fake network and clock, resolvers of their own, waits.

// The daemon's logic runs in resolvers of the tests' own, over a fake
// network and a fake clock, so a pass comes exactly when a test moves the
// clock and no test waits for real seconds. The process's daemon never
// reaches the network here: its probe and lookups answer "no" (the real
// ones would reach beyond the machine for names and for the example
// addresses used here). The tests against the real probe run the program
// again inside private network namespaces, where nothing but the
// namespace's loopback can be reached.
#include "drmutil/CNameResolutionDaemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "drmutil/Resolve.h"
#include "host/Clock.h"
#include "host/InterfaceList.h"
#include "host/NameLookup.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "networking/transport/UDPIPLayer.h"
#include "support/ManualClock.h"
#include "support/NetNamespace.h"

namespace cnameresolutiontest {

inline bool FindEntry(const std::vector<AddressEntry>& aList, const char* apszAddress, const char* apszName,
               AddressEntry* apEntry = nullptr)
{
    for (const AddressEntry& lEntry : aList) {
        if ((apszAddress != nullptr && std::strcmp(lEntry.miAddress, apszAddress) == 0) ||
            (apszName != nullptr && std::strcmp(lEntry.miName, apszName) == 0)) {
            if (apEntry != nullptr) {
                *apEntry = lEntry;
            }
            return true;
        }
    }
    return false;
}

// What the daemon would find on the network, and a log of what it asked,
// stamped with the time of the resolver's clock.
class FakeNetwork {
public:
    struct Call {
        std::string mText;
        uint64_t miuTick;
    };

    explicit FakeNetwork(MonotonicClock& aClock) : cClock(aClock) {}

    NameServices Services()
    {
        NameServices lServices;
        lServices.mProbe = [this](const char* apszAddress) { return Probe(apszAddress); };
        lServices.mForward = [this](const char* apszName, char* apszResult, std::size_t aiuSize) {
            return Lookup(cForward, std::string("name:") + apszName, apszName, apszResult, aiuSize);
        };
        lServices.mReverse = [this](const char* apszAddress, char* apszResult, std::size_t aiuSize) {
            return Lookup(cReverse, std::string("reverse:") + apszAddress, apszAddress, apszResult, aiuSize);
        };
        return lServices;
    }

    void SetReachable(const std::string& aAddress, bool aReachable)
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        cReachable[aAddress] = aReachable;
    }
    void SetName(const std::string& aName, const std::string& aAddress)
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        cForward[aName] = aAddress;
    }
    void SetReverse(const std::string& aAddress, const std::string& aName)
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        cReverse[aAddress] = aName;
    }
    // The next probe of the address waits in the probe until Release.
    void HoldNextProbe(const std::string& aAddress)
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        cHeldAddress = aAddress;
        cHolding = false;
    }
    bool WaitUntilHeld(uint32_t aiuTimeoutMs)
    {
        std::unique_lock<std::mutex> lLock(cMutex);
        return cChanged.wait_for(lLock, std::chrono::milliseconds(aiuTimeoutMs), [this] { return cHolding; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        cHeldAddress.clear();
        cHolding = false;
        cChanged.notify_all();
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        return cCalls;
    }
    bool WasAsked(const std::string& aText)
    {
        for (const Call& lCall : Calls()) {
            if (lCall.mText == aText) {
                return true;
            }
        }
        return false;
    }

private:
    bool Probe(const char* apszAddress)
    {
        std::unique_lock<std::mutex> lLock(cMutex);
        cCalls.push_back({apszAddress, cClock.NowMs()});
        if (cHeldAddress == apszAddress) {
            cHolding = true;
            cChanged.notify_all();
            cChanged.wait(lLock, [this] { return cHeldAddress.empty(); });
        }
        auto lFound = cReachable.find(apszAddress);
        return lFound != cReachable.end() && lFound->second;
    }
    bool Lookup(const std::map<std::string, std::string>& aTable, const std::string& aCall, const char* apszKey,
                char* apszResult, std::size_t aiuSize)
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        cCalls.push_back({aCall, cClock.NowMs()});
        auto lFound = aTable.find(apszKey);
        if (lFound == aTable.end()) {
            return false;
        }
        std::snprintf(apszResult, aiuSize, "%s", lFound->second.c_str());
        return true;
    }

    MonotonicClock& cClock;
    std::mutex cMutex;
    std::condition_variable cChanged;
    std::map<std::string, bool> cReachable;
    std::map<std::string, std::string> cForward;
    std::map<std::string, std::string> cReverse;
    std::string cHeldAddress;
    bool cHolding = false;
    std::vector<Call> cCalls;
};

inline bool Unreachable(const char*)
{
    return false;
}
inline bool Unknown(const char*, char*, std::size_t)
{
    return false;
}

// Installed before the first test, so the process's daemon never sees the
// real services in this process (unless it is an inner run in a namespace).
class QuietNetworkEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        if (!InsideNetNamespace()) {
            CNameResolutionDaemon::SetProbe(&Unreachable);
            CNameResolutionDaemon::SetNameLookups(&Unknown, &Unknown);
        }
    }
};
testing::Environment* const sgEnvironment = testing::AddGlobalTestEnvironment(new QuietNetworkEnvironment);

// A resolver of the test's own: its clock moves only when the test lets a
// pass run.
class ResolverTest : public testing::Test {
protected:
    // Each test begins with the resolver asleep after its first, empty pass.
    ResolverTest() : cResolver(cClock, cNet.Services())
    {
        cResolver.Start();
        EXPECT_TRUE(cClock.WaitForSleeper());
    }
    ~ResolverTest() override
    {
        cNet.Release();
        cClock.Stop();
    }

    // Lets the resolver end the pass it is in and answers once the next one
    // is over too.
    bool RunPass() { return cClock.WakeSleeper() && cClock.WaitForSleeper(); }

    bool FindEntry(const char* apszAddress, const char* apszName, AddressEntry* apEntry = nullptr)
    {
        return cnameresolutiontest::FindEntry(cResolver.GetAddressList(), apszAddress, apszName, apEntry);
    }

    // Asks, pass after pass, until the answer is the expected one; false
    // when it never is.
    bool WaitForStatus(const char* apszText, uint32_t aiuExpected, int aiPasses = STATUS_PASSES)
    {
        for (int i = 0; i < aiPasses; ++i) {
            if (cResolver.GetAddressStatus(apszText) == aiuExpected) {
                return true;
            }
            if (!RunPass()) {
                return false;
            }
        }
        return cResolver.GetAddressStatus(apszText) == aiuExpected;
    }

    static constexpr int STATUS_PASSES = 8;
    ManualClock cClock{1000000};
    FakeNetwork cNet{cClock};
    NameResolver cResolver;
};

// The process's daemon on the clock an inner test gives it: asks, pass
// after pass, until the answer is the expected one.
inline bool WaitForDaemonStatus(ManualClock& aClock, const char* apszText, uint32_t aiuExpected, int aiPasses = 8)
{
    for (int i = 0; i < aiPasses; ++i) {
        if (CNameResolutionDaemon::GetAddressStatus(apszText) == aiuExpected) {
            return true;
        }
        if (!aClock.WakeSleeper() || !aClock.WaitForSleeper()) {
            return false;
        }
    }
    return CNameResolutionDaemon::GetAddressStatus(apszText) == aiuExpected;
}

inline std::string ShortHostName()
{
    char lszName[256];
    if (!NameLookup::GetHostName(lszName, sizeof lszName)) {
        return "";
    }
    std::string lName = lszName;
    return lName.substr(0, lName.find('.'));
}

inline std::vector<std::string> InterfaceAddresses()
{
    char lszAddresses[InterfaceList::MAX_INTERFACES][InterfaceList::ADDRESS_SIZE];
    int liCount = InterfaceList::Read(lszAddresses, InterfaceList::MAX_INTERFACES);
    return std::vector<std::string>(lszAddresses, lszAddresses + (liCount > 0 ? liCount : 0));
}

// Real time for a held probe to be reached.
constexpr uint32_t HOLD_WAIT_MS = 20000;

} // namespace cnameresolutiontest
