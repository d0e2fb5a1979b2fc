#include "drmutil/CNameResolutionFixture.h"

using namespace cnameresolutiontest;

namespace {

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

} // namespace
