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

namespace {

bool FindEntry(const std::vector<AddressEntry>& aList, const char* apszAddress, const char* apszName,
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

    // An address that was never set counts as not answering, so set it before the daemon is asked
    // about it.
    void SetReachable(const std::string& aAddress, bool aReachable)
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        cReachable[aAddress] = aReachable;
    }
    // The key is the name as the daemon looks it up, without a domain: "gateway", not
    // "gateway.example.org".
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
        // Probes of other addresses pass freely. Clearing cHolding makes the next WaitUntilHeld
        // wait for a new probe instead of being satisfied by an earlier one.
        cHeldAddress = aAddress;
        cHolding = false;
    }
    bool WaitUntilHeld(uint32_t aiuTimeoutMs)
    {
        std::unique_lock<std::mutex> lLock(cMutex);
        // The condition is tested before waiting, so a probe that is already held returns true at
        // once. False means that none arrived in time.
        return cChanged.wait_for(lLock, std::chrono::milliseconds(aiuTimeoutMs), [this] { return cHolding; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        // The empty text is what the held probe waits for. If no probe has arrived yet, this
        // simply cancels the hold.
        cHeldAddress.clear();
        cHolding = false;
        cChanged.notify_all();
    }
    // Returns a copy, so a test can walk through it while the daemon's thread goes on adding
    // calls.
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lLock(cMutex);
        return cCalls;
    }
    // Compares the whole text, prefix included. The log is never cleared, so a question from an
    // earlier test counts too; tests that rely on this need addresses of their own.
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
    // Guards all the fields below, which the tests write and the daemon's thread reads.
    std::mutex cMutex;
    std::condition_variable cChanged;
    std::map<std::string, bool> cReachable;
    std::map<std::string, std::string> cForward;
    std::map<std::string, std::string> cReverse;
    // Empty when no probe is to be held.
    std::string cHeldAddress;
    // True from the moment a probe blocks until Release or the next HoldNextProbe.
    bool cHolding = false;
    std::vector<Call> cCalls;
};

bool Unreachable(const char*)
{
    return false;
}
bool Unknown(const char*, char*, std::size_t)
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
        return ::FindEntry(cResolver.GetAddressList(), apszAddress, apszName, apEntry);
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
bool WaitForDaemonStatus(ManualClock& aClock, const char* apszText, uint32_t aiuExpected, int aiPasses = 8)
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

std::string ShortHostName()
{
    char lszName[256];
    if (!NameLookup::GetHostName(lszName, sizeof lszName)) {
        return "";
    }
    std::string lName = lszName;
    // Without a dot, find gives npos and the whole name is kept.
    return lName.substr(0, lName.find('.'));
}

std::vector<std::string> InterfaceAddresses()
{
    char lszAddresses[InterfaceList::MAX_INTERFACES][InterfaceList::ADDRESS_SIZE];
    int liCount = InterfaceList::Read(lszAddresses, InterfaceList::MAX_INTERFACES);
    // Each row is read as a zero-terminated text. A negative count, like 0, gives an empty list.
    return std::vector<std::string>(lszAddresses, lszAddresses + (liCount > 0 ? liCount : 0));
}

// Real time for a held probe to be reached.
constexpr uint32_t HOLD_WAIT_MS = 20000;

} // namespace

TEST(AddressTextTest, DottedAddressFollowsClassicRules)
{
    struct Case {
        const char* mpszText;
        bool mDotted;
    };
    const Case lCases[] = {
        {"192.0.2.1", true},       {"0x7f.1", true},         {"0177.0.0.1", true},     {"127.1", true},
        {"10.1.65535", true},      {"4294967294", true},     {"0", true},              {"0XC0.0.02.0x1", true},
        {"255.255.255.255", false}, // the all-ones value means failure to the conversion
        {"4294967295", false},     {"0xffffffff", false},    {"", false},              {"1.2.3.4.5", false},
        {"256.1.1.1", false},      {"1.2.3.256", false},     {"10.1.65536", false},    {"1.16777216", false},
        {"4294967296", false},     {"08.1.1.1", false},      {"0x", false},            {"0x.1", false},
        {"1..2", false},           {"1.2.3.", false},        {".1.2.3", false},        {"1.2.3.4 ", false},
        {"-1.2.3.4", false},       {"router", false},        {"1.2.3.4x", false},      {"0xg", false},
    };
    for (const Case& lCase : lCases) {
        // The quotes make the empty text and a trailing blank visible in a failure message.
        EXPECT_EQ(lCase.mDotted, CNameResolutionDaemon::IsDottedAddress(lCase.mpszText)) << '"' << lCase.mpszText << '"';
    }
}

// The first byte must be 224 to 239 after conversion, whatever the notation: octal 0357 is 3*64 +
// 5*8 + 7 = 239. Digits at the start of the text are not enough, as a lone 224 is a single number
// that ends up in the last byte.
TEST(AddressTextTest, MulticastByFirstByteOfConvertedAddress)
{
    struct Case {
        const char* mpszText;
        bool mMulticast;
    };
    const Case lCases[] = {
        {"224.0.0.1", true},  {"239.255.255.255", true}, {"0xe0.1", true},   {"3758096385", true}, // 224.0.0.1
        {"0357.1.2.3", true}, {"223.255.255.255", false}, {"240.0.0.1", false}, {"224", false}, // 0.0.0.224
        {"255.255.255.255", false}, {"239-host", false}, {"", false},
    };
    for (const Case& lCase : lCases) {
        EXPECT_EQ(lCase.mMulticast, CNameResolutionDaemon::IsMulticastAddress(lCase.mpszText))
            << '"' << lCase.mpszText << '"';
    }
}

TEST(AddressTextTest, OwnHostNameAndAddresses)
{
    const std::string lShort = ShortHostName();
    // With no host name the cases below would be built from an empty text and prove nothing.
    ASSERT_FALSE(lShort.empty());
    struct Case {
        std::string mText;
        bool mOwnName;
        bool mOwnAddress;
    };
    std::vector<Case> lCases = {
        {lShort, true, false},
        {lShort + ".example.org", true, false}, // with a domain
        {lShort + "2", true, false},            // a text that merely begins with the name
        {"x" + lShort, false, false},
        {"127.0.0.1", false, true},
        {"127.0.0.2", false, false},
        {"0x7f000001", false, false}, // compared as text with the dotted forms
    };
    // The machine's real addresses join the table, so the number of cases depends on where the
    // test runs.
    for (const std::string& lAddress : InterfaceAddresses()) {
        lCases.push_back({lAddress, false, true});
    }
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.mText);
        EXPECT_EQ(lCase.mOwnName, CNameResolutionDaemon::IsOwnHostName(lCase.mText.c_str()));
        EXPECT_EQ(lCase.mOwnAddress, CNameResolutionDaemon::IsOwnAddress(lCase.mText.c_str()));
        // Local means either of the two, and nothing else.
        EXPECT_EQ(lCase.mOwnName || lCase.mOwnAddress, CNameResolutionDaemon::IsLocalAddress(lCase.mText.c_str()));
    }
}

using AddressStatusTest = ResolverTest;

TEST_F(AddressStatusTest, MulticastAndLocalAreUsableAndNeverListed)
{
    std::vector<std::string> lTexts = {"239.1.2.3", "224.0.0.1", "127.0.0.1", ShortHostName() + ".example.org"};
    for (const std::string& lAddress : InterfaceAddresses()) {
        lTexts.push_back(lAddress);
    }
    for (const std::string& lText : lTexts) {
        EXPECT_EQ(ADDRESS_USABLE, cResolver.GetAddressStatus(lText.c_str())) << lText;
        EXPECT_EQ(ADDRESS_USABLE, cResolver.GetAddressStatus(lText.c_str())) << lText;
    }
    EXPECT_TRUE(cResolver.GetAddressList().empty());
    // A pass or two.
    ASSERT_TRUE(RunPass());
    ASSERT_TRUE(RunPass());
    for (const std::string& lText : lTexts) {
        EXPECT_FALSE(cNet.WasAsked(lText)) << lText;
    }
}

TEST_F(AddressStatusTest, UnicastDestinationFollowsItsProbe)
{
    cNet.SetReachable("203.0.113.1", true);
    cNet.SetReverse("203.0.113.1", "box.example.net");
    cNet.SetReachable("203.0.113.2", false);

    EXPECT_EQ(ADDRESS_UNTESTED, cResolver.GetAddressStatus("203.0.113.1"));
    EXPECT_EQ(ADDRESS_UNTESTED, cResolver.GetAddressStatus("203.0.113.2"));
    EXPECT_TRUE(WaitForStatus("203.0.113.1", ADDRESS_USABLE));
    EXPECT_TRUE(WaitForStatus("203.0.113.2", ADDRESS_FAILED));

    // The reverse lookup names the reachable one, without its domain.
    AddressEntry lEntry{};
    ASSERT_TRUE(FindEntry("203.0.113.1", nullptr, &lEntry));
    EXPECT_STREQ("box", lEntry.miName);
    ASSERT_TRUE(FindEntry("203.0.113.2", nullptr, &lEntry));
    EXPECT_STREQ("", lEntry.miName);

    // Every pass tests again: the failed one comes back, the other goes.
    cNet.SetReachable("203.0.113.2", true);
    cNet.SetReachable("203.0.113.1", false);
    EXPECT_TRUE(WaitForStatus("203.0.113.2", ADDRESS_USABLE));
    EXPECT_TRUE(WaitForStatus("203.0.113.1", ADDRESS_FAILED));
    // A failed reverse lookup keeps the entry usable.
    EXPECT_EQ(ADDRESS_USABLE, cResolver.GetAddressStatus("203.0.113.2"));
}

TEST_F(AddressStatusTest, HostNameIsLookedUpThenItsAddressProbed)
{
    cNet.SetName("gateway", "203.0.113.7");
    cNet.SetReachable("203.0.113.7", true);

    EXPECT_EQ(ADDRESS_UNTESTED, cResolver.GetAddressStatus("gateway.example.org"));
    AddressEntry lEntry{};
    ASSERT_TRUE(FindEntry(nullptr, "gateway", &lEntry));
    EXPECT_STREQ("", lEntry.miAddress);

    EXPECT_TRUE(WaitForStatus("gateway.example.org", ADDRESS_USABLE));
    ASSERT_TRUE(FindEntry(nullptr, "gateway", &lEntry));
    EXPECT_STREQ("203.0.113.7", lEntry.miAddress);
    // The same short name with another domain is the same entry.
    EXPECT_EQ(ADDRESS_USABLE, cResolver.GetAddressStatus("gateway.other.net"));
    // From the next pass on, the address found is probed.
    for (int i = 0; i < STATUS_PASSES && !cNet.WasAsked("203.0.113.7"); ++i) {
        ASSERT_TRUE(RunPass());
    }
    EXPECT_TRUE(cNet.WasAsked("203.0.113.7"));

    // A name the service does not know fails.
    EXPECT_EQ(ADDRESS_UNTESTED, cResolver.GetAddressStatus("nowhere"));
    EXPECT_TRUE(WaitForStatus("nowhere", ADDRESS_FAILED));
    EXPECT_TRUE(cNet.WasAsked("name:nowhere"));
}

TEST_F(AddressStatusTest, AllOnesTextIsAName)
{
    EXPECT_EQ(ADDRESS_UNTESTED, cResolver.GetAddressStatus("255.255.255.255"));
    AddressEntry lEntry{};
    ASSERT_TRUE(FindEntry(nullptr, "255", &lEntry));
    EXPECT_STREQ("", lEntry.miAddress);
    EXPECT_TRUE(WaitForStatus("255.255.255.255", ADDRESS_FAILED));
    EXPECT_TRUE(cNet.WasAsked("name:255"));
}

TEST_F(AddressStatusTest, EachDistinctDestinationIsListedOnce)
{
    const std::string lLongName(40, 'n'); // cut to the 31 characters its field holds
    const std::string lTexts[] = {"203.0.113.20", "203.0.113.21", "relay.example.org", "relay", lLongName,
                                  lLongName + "x"};
    for (int liRound = 0; liRound < 3; ++liRound) {
        for (const std::string& lText : lTexts) {
            cResolver.GetAddressStatus(lText.c_str());
        }
    }
    // Two addresses, "relay" and one long name (both long texts cut alike).
    EXPECT_EQ(4u, cResolver.GetAddressList().size());
    AddressEntry lEntry{};
    EXPECT_TRUE(FindEntry(nullptr, lLongName.substr(0, 31).c_str(), &lEntry));
}

TEST_F(AddressStatusTest, SimultaneousFirstQuestionsMakeOneEntry)
{
    constexpr int ROUNDS = 50;
    constexpr int THREADS = 8;
    for (int liRound = 0; liRound < ROUNDS; ++liRound) {
        const std::string lAddress = "203.0.113." + std::to_string(100 + liRound);
        std::latch lStart(THREADS);
        std::vector<std::thread> lThreads;
        for (int i = 0; i < THREADS; ++i) {
            lThreads.emplace_back([this, &lStart, &lAddress] {
                lStart.arrive_and_wait();
                cResolver.GetAddressStatus(lAddress.c_str());
            });
        }
        for (std::thread& lThread : lThreads) {
            lThread.join();
        }
    }
    EXPECT_EQ(std::size_t(ROUNDS), cResolver.GetAddressList().size());
}

TEST_F(AddressStatusTest, NewDestinationCutsTheRunningPassShort)
{
    cNet.SetReachable("203.0.113.40", true);
    cNet.SetReachable("203.0.113.41", true);
    cNet.HoldNextProbe("203.0.113.40");
    EXPECT_EQ(ADDRESS_UNTESTED, cResolver.GetAddressStatus("203.0.113.40"));
    ASSERT_TRUE(cClock.WakeSleeper());
    ASSERT_TRUE(cNet.WaitUntilHeld(HOLD_WAIT_MS));

    // Asked while the daemon tests the other one.
    EXPECT_EQ(ADDRESS_UNTESTED, cResolver.GetAddressStatus("203.0.113.41"));
    const std::size_t liuCallsBefore = cNet.Calls().size();
    const uint64_t liuReleased = cClock.NowMs();
    cNet.Release();

    // The held test's result is dropped, and the pass ends there.
    ASSERT_TRUE(cClock.WaitForSleeper());
    EXPECT_EQ(ADDRESS_UNTESTED, cResolver.GetAddressStatus("203.0.113.40"));
    EXPECT_TRUE(WaitForStatus("203.0.113.40", ADDRESS_USABLE));
    EXPECT_TRUE(WaitForStatus("203.0.113.41", ADDRESS_USABLE));

    // The next pass starts after the pause, from the first entry. (The
    // reverse lookup of the held test belongs to that test, not the pass.)
    std::vector<FakeNetwork::Call> lCalls = cNet.Calls();
    lCalls.erase(lCalls.begin(), lCalls.begin() + static_cast<std::ptrdiff_t>(liuCallsBefore));
    std::erase_if(lCalls, [](const FakeNetwork::Call& alCall) { return alCall.mText.rfind("reverse:", 0) == 0; });
    ASSERT_FALSE(lCalls.empty());
    EXPECT_GE(lCalls.front().miuTick - liuReleased, uint64_t(NameResolver::POLL_PERIOD_MS));
    const AddressEntry lFirst = cResolver.GetAddressList().front();
    const std::string lFirstText = CNameResolutionDaemon::IsDottedAddress(lFirst.miAddress)
                                       ? std::string(lFirst.miAddress)
                                       : "name:" + std::string(lFirst.miName);
    EXPECT_EQ(lFirstText, lCalls.front().mText);
}

// Passes come a poll period apart on the resolver's clock.
TEST_F(AddressStatusTest, PassesComeAPollPeriodApart)
{
    cNet.SetReachable("203.0.113.50", true);
    EXPECT_EQ(ADDRESS_UNTESTED, cResolver.GetAddressStatus("203.0.113.50"));
    for (int i = 0; i < 3; ++i) {
        uint64_t liuDeadline = 0;
        ASSERT_TRUE(cClock.WaitForSleeper(&liuDeadline));
        EXPECT_EQ(cClock.NowMs() + NameResolver::POLL_PERIOD_MS, liuDeadline);
        ASSERT_TRUE(RunPass());
    }
    const std::vector<FakeNetwork::Call> lCalls = cNet.Calls();
    ASSERT_GE(lCalls.size(), 3u);
    for (std::size_t i = 1; i < lCalls.size(); ++i) {
        if (lCalls[i].mText == lCalls[i - 1].mText) {
            EXPECT_EQ(uint64_t(NameResolver::POLL_PERIOD_MS), lCalls[i].miuTick - lCalls[i - 1].miuTick);
        }
    }
}

// A destination fails only after as many failed tests in a row as the
// threshold asks, keeping its state until then; a good test starts the
// count again.
TEST_F(AddressStatusTest, FailureThresholdCountsFailedTestsInARow)
{
    cResolver.SetFailureThreshold(3);
    EXPECT_EQ(3u, cResolver.GetFailureThreshold());
    const char* const kAddress = "203.0.113.60";
    // One probe per pass: its answer, then the state and count it leaves.
    const struct {
        bool mbAnswers;
        uint32_t miuStatus;
        uint32_t miuFailed;
    } kSteps[] = {
        {false, ADDRESS_UNTESTED, 1}, {false, ADDRESS_UNTESTED, 2}, {true, ADDRESS_USABLE, 0},
        {false, ADDRESS_USABLE, 1},   {false, ADDRESS_USABLE, 2},   {false, ADDRESS_FAILED, 3},
        {false, ADDRESS_FAILED, 4},   {true, ADDRESS_USABLE, 0},
    };
    cNet.HoldNextProbe(kAddress);
    EXPECT_EQ(ADDRESS_UNTESTED, cResolver.GetAddressStatus(kAddress));
    int liStep = 0;
    for (const auto& lStep : kSteps) {
        SCOPED_TRACE(liStep++);
        // The next pass comes a period later.
        ASSERT_TRUE(cClock.WakeSleeper());
        ASSERT_TRUE(cNet.WaitUntilHeld(HOLD_WAIT_MS));
        cNet.SetReachable(kAddress, lStep.mbAnswers);
        cNet.Release();
        ASSERT_TRUE(cClock.WaitForSleeper());
        AddressEntry lEntry{};
        ASSERT_TRUE(FindEntry(kAddress, nullptr, &lEntry));
        EXPECT_EQ(lStep.miuStatus, lEntry.miStatus);
        EXPECT_EQ(lStep.miuFailed, lEntry.miFailedTests);
        EXPECT_EQ(lStep.miuStatus, cResolver.GetAddressStatus(kAddress));
        cNet.HoldNextProbe(kAddress);
    }
    cNet.Release();
}

// The process's daemon keeps the threshold a program sets.
TEST(DaemonThresholdTest, ProcessDaemonKeepsItsThreshold)
{
    struct ThresholdGuard {
        ThresholdGuard() { CNameResolutionDaemon::SetFailureThreshold(3); }
        ~ThresholdGuard() { CNameResolutionDaemon::SetFailureThreshold(1); }
    } lGuard;
    EXPECT_EQ(3u, CNameResolutionDaemon::GetFailureThreshold());
    CNameResolutionDaemon::SetFailureThreshold(0);
    EXPECT_EQ(1u, CNameResolutionDaemon::GetFailureThreshold());
}

// ---- Against the real probe, each in a namespace of its own ----

namespace {
// Runs one test in a child process and passes a skip on with its reason. Looking for exactly one
// passed test matters, since a filter that matches nothing, or an inner test that skips, also
// exits with 0. GTEST_SKIP returns from the enclosing function, so the macro belongs directly in a
// test body.
#define RUN_INSIDE(options, filter)                                                                                   \
    do {                                                                                                              \
        NetNamespaceResult lResult = RunTestInNetNamespace(options, filter);                                          \
        if (lResult.mSkipped) {                                                                                       \
            GTEST_SKIP() << lResult.mSkipReason;                                                                      \
        }                                                                                                             \
        EXPECT_EQ(0, lResult.miExitCode) << lResult.mStdout << lResult.mStderr;                                       \
        EXPECT_NE(std::string::npos, lResult.mStdout.find("[  PASSED  ] 1 test")) << lResult.mStdout;                 \
    } while (0)

// The DISABLED_ prefix keeps the inner tests out of normal runs; this also covers a run that asks
// for disabled tests. It must stand in the test body itself, because the skip returns from there.
#define REQUIRE_INSIDE()                                                                                              \
    if (!InsideNetNamespace()) {                                                                                      \
        GTEST_SKIP() << "runs only inside the network namespace its outer test makes";                                \
    }
} // namespace

TEST(DaemonProbeTest, AnsweringDestinationBecomesUsable)
{
    NetNamespaceOptions lOptions;
    lOptions.mExtraAddresses = {"10.250.0.1"};
    // The filter must spell out the inner test's full name, DISABLED_ included.
    RUN_INSIDE(lOptions, "DaemonProbeInside.DISABLED_AnsweringDestination");
}

TEST(DaemonProbeInside, DISABLED_AnsweringDestination)
{
    REQUIRE_INSIDE();
    ManualClock& lClock = *new ManualClock(1000000); // lives as long as the daemon
    ASSERT_TRUE(CNameResolutionDaemon::MakeDaemon(lClock));
    // An address of the namespace's own interface is local: never probed.
    EXPECT_EQ(ADDRESS_USABLE, CNameResolutionDaemon::GetAddressStatus("10.250.0.1"));
    EXPECT_EQ(ADDRESS_UNTESTED, CNameResolutionDaemon::GetAddressStatus("127.0.0.2"));
    EXPECT_TRUE(WaitForDaemonStatus(lClock, "127.0.0.2", ADDRESS_USABLE));
    const std::vector<AddressEntry> lList = CNameResolutionDaemon::GetAddressList();
    ASSERT_EQ(1u, lList.size());
    EXPECT_STREQ("127.0.0.2", lList[0].miAddress);
}

TEST(DaemonProbeTest, SilentDestinationFailsAfterThreeSecondsAndRecovers)
{
    NetNamespaceOptions lOptions;
    // The namespace's kernel ignores echo requests, so the destination exists but never answers
    // the probe.
    lOptions.mEchoIgnored = true;
    RUN_INSIDE(lOptions, "DaemonProbeInside.DISABLED_SilentDestination");
}

TEST(DaemonProbeInside, DISABLED_SilentDestination)
{
    REQUIRE_INSIDE();
    ManualClock& lClock = *new ManualClock(1000000); // lives as long as the daemon
    ASSERT_TRUE(CNameResolutionDaemon::MakeDaemon(lClock));
    UDPIPLayer lLayer;
    EXPECT_EQ(lLayer.RegisterTag("AF"), SUCCESSFUL);
    ASSERT_EQ(SUCCESSFUL, lLayer.OpenSocket(UDPIPLayer::DIRECTION_SEND, 5004, "127.0.0.2", 0));
    Packet lPacket(16);
    const uint8_t lBytes[16] = {'A', 'F'};
    EXPECT_EQ(lPacket.Append(sizeof lBytes, lBytes), SUCCESSFUL);
    lPacket.cProtocol = "AF";

    const uint32_t liuStart = Clock::TickCount();
    // Not tested yet: the send goes ahead.
    EXPECT_EQ(lLayer.Send(&lPacket), SUCCESSFUL);
    EXPECT_EQ(ADDRESS_UNTESTED, CNameResolutionDaemon::GetAddressStatus("127.0.0.2"));
    // The first pass, started by the send, ends once the probe has waited.
    ASSERT_TRUE(lClock.WaitForSleeper());
    EXPECT_EQ(ADDRESS_FAILED, CNameResolutionDaemon::GetAddressStatus("127.0.0.2"));
    EXPECT_GE(Clock::TickCount() - liuStart, Resolve::PING_WAIT_MS);

    // Failed it stays until a pass finds otherwise, and sends are refused.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ADDRESS_FAILED, CNameResolutionDaemon::GetAddressStatus("127.0.0.2"));
    }
    EXPECT_EQ(lLayer.Send(&lPacket), FAILED);
    EXPECT_EQ(SEND_FAILED, lLayer.GetStatus());

    // Once the destination answers again, a later pass finds it.
    ASSERT_TRUE(SetNetSysctl("ipv4/icmp_echo_ignore_all", "0"));
    EXPECT_TRUE(WaitForDaemonStatus(lClock, "127.0.0.2", ADDRESS_USABLE));
    EXPECT_EQ(lLayer.Send(&lPacket), SUCCESSFUL);
}
