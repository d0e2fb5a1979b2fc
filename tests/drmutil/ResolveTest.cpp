// The reachability probe. Every probe that sends runs in a private network
// namespace, where nothing but the namespace's own loopback can be reached
// and the replies are under the test's control.
#include "drmutil/Resolve.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/Clock.h"
#include "host/IcmpSocket.h"
#include "support/NetNamespace.h"

namespace {

constexpr const char* ALL_GROUPS = "0 2147483647";

// Answer and duration of one probe, as a child reports them.
struct ProbeOutcome {
    int miAnswer = -99;
    uint32_t miuElapsedMs = 0;
};

std::string FormatOutcome(int aiAnswer, uint32_t aiuElapsed)
{
    return std::to_string(aiAnswer) + " " + std::to_string(aiuElapsed);
}

ProbeOutcome ParseOutcome(const std::string& aText)
{
    ProbeOutcome lOutcome;
    std::sscanf(aText.c_str(), "%d %u", &lOutcome.miAnswer, &lOutcome.miuElapsedMs);
    return lOutcome;
}

int TimedProbe(const char* apszAddress, std::string& alReport, uint32_t aiuWaitMs = Resolve::PING_WAIT_MS)
{
    const uint32_t liuStart = Clock::TickCount();
    const int liAnswer = Resolve::PingAddress(apszAddress, aiuWaitMs);
    alReport = FormatOutcome(liAnswer, Clock::TickCount() - liuStart);
    return 0;
}

#define SKIP_IF_NO_NAMESPACE(result)                                                                                  \
    if ((result).mSkipped) {                                                                                          \
        GTEST_SKIP() << (result).mSkipReason;                                                                         \
    }

// Opens a raw ICMP socket that sees every ICMP packet, the outgoing
// requests on loopback included.
int OpenSniffer()
{
    return socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
}

// First echo request the sniffer holds, as "ttl hexbytes", or empty.
std::string TakeEchoRequest(int aiSniffer)
{
    uint8_t lPacket[2048];
    for (;;) {
        ssize_t liSize = recv(aiSniffer, lPacket, sizeof lPacket, MSG_DONTWAIT);
        if (liSize <= 0) {
            return "";
        }
        const std::size_t liuHeader = static_cast<std::size_t>(lPacket[0] & 0x0F) * 4;
        if (static_cast<std::size_t>(liSize) <= liuHeader || lPacket[liuHeader] != 8) {
            continue;
        }
        std::string lText = std::to_string(lPacket[8]) + " ";
        char lszByte[3];
        for (std::size_t i = liuHeader; i < static_cast<std::size_t>(liSize); ++i) {
            std::snprintf(lszByte, sizeof lszByte, "%02x", lPacket[i]);
            lText += lszByte;
        }
        return lText;
    }
}

std::string Hex(const uint8_t* apData, std::size_t aiuSize)
{
    std::string lText;
    char lszByte[3];
    for (std::size_t i = 0; i < aiuSize; ++i) {
        std::snprintf(lszByte, sizeof lszByte, "%02x", apData[i]);
        lText += lszByte;
    }
    return lText;
}

} // namespace

TEST(InternetChecksumTest, KnownSums)
{
    struct Case {
        std::vector<uint8_t> mBytes;
        uint16_t miuExpected;
    };
    const Case lCases[] = {
        {{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0x220D}, // the worked example of RFC 1071
        {{0x01}, 0xFEFF},                                           // odd length: padded with a zero byte
        {{0xFF, 0xFF, 0x00, 0x01}, 0xFFFE},                         // carry folded back in
        {{}, 0xFFFF},
    };
    for (const Case& lCase : lCases) {
        EXPECT_EQ(lCase.miuExpected, Resolve::InternetChecksum(lCase.mBytes.data(), lCase.mBytes.size()))
            << Hex(lCase.mBytes.data(), lCase.mBytes.size());
    }
}

TEST(EchoRequestTest, ByteImage)
{
    uint8_t lRequest[Resolve::ECHO_REQUEST_SIZE];
    Resolve::BuildEchoRequest(lRequest, 0x1234, 0xABCD);
    std::string lData;
    for (int i = 0; i < 32; ++i) {
        lData += "45";
    }
    ASSERT_EQ(40u, sizeof lRequest);
    EXPECT_EQ("0800a1ed3412cdab" + lData, Hex(lRequest, sizeof lRequest));
    // A request with its checksum in place sums to zero.
    EXPECT_EQ(0, Resolve::InternetChecksum(lRequest, sizeof lRequest));
}

TEST(SocketAddressTest, NumericFormAndMatching)
{
    struct Case {
        const char* mpszText;
        int miFamily;
        const char* mpszPrinted;
    };
    const Case lCases[] = {
        {"127.0.0.2", NameLookup::FAMILY_IPV4, "127.0.0.2"},
        {"0x7f000003", NameLookup::FAMILY_IPV4, "127.0.0.3"},
        {"::1", NameLookup::FAMILY_IPV6, "::1"},
        {nullptr, NameLookup::FAMILY_IPV4, "0.0.0.0"}, // the passive (wildcard) address
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.mpszPrinted);
        SocketAddressList lList = Resolve::LookupSocketAddress(lCase.mpszText, "0", lCase.miFamily, 0, 0);
        ASSERT_TRUE(lList);
        uint32_t liuLength = 0;
        const sockaddr* lpAddress = NameLookup::Address(lList.get(), &liuLength);
        testing::internal::CaptureStdout();
        Resolve::PrintNumericAddress(lpAddress, liuLength);
        EXPECT_EQ(lCase.mpszPrinted, testing::internal::GetCapturedStdout());
        EXPECT_TRUE(Resolve::AddressMatchesText(lpAddress, liuLength, lCase.mpszPrinted));
        EXPECT_FALSE(Resolve::AddressMatchesText(lpAddress, liuLength, "127.0.0.9"));
    }
}

// A program that keeps standard output for itself moves the progress lines
// elsewhere or drops them; the error lines stay on standard error.
TEST(SocketAddressTest, ProgressLinesGoWhereTheProgramSays)
{
    SocketAddressList lList = Resolve::LookupSocketAddress("127.0.0.2", "0", NameLookup::FAMILY_IPV4, 0, 0);
    ASSERT_TRUE(lList);
    uint32_t liuLength = 0;
    const sockaddr* lpAddress = NameLookup::Address(lList.get(), &liuLength);
    char* lpszElsewhere = nullptr;
    size_t liuElsewhere = 0;
    std::FILE* lpElsewhere = open_memstream(&lpszElsewhere, &liuElsewhere);
    ASSERT_NE(lpElsewhere, nullptr);
    testing::internal::CaptureStdout();
    Resolve::SetProgressStream(lpElsewhere);
    Resolve::PrintNumericAddress(lpAddress, liuLength);
    Resolve::SetProgressStream(nullptr);
    Resolve::PrintNumericAddress(lpAddress, liuLength);
    Resolve::SetProgressStream(stdout);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    std::fclose(lpElsewhere);
    EXPECT_EQ("127.0.0.2", std::string(lpszElsewhere, liuElsewhere));
    std::free(lpszElsewhere);

    SocketAddress lBroken; // no family, no length
    std::memset(lBroken.mStorage, 0, sizeof lBroken.mStorage);
    testing::internal::CaptureStderr();
    Resolve::SetProgressStream(nullptr);
    Resolve::PrintNumericAddress(lBroken.Get(), lBroken.miLength);
    Resolve::SetProgressStream(stdout);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("getnameinfo failed"), std::string::npos);
}

TEST(SocketAddressTest, UnprintableAddressReportsAndMatches)
{
    SocketAddress lBroken; // no family, no length
    std::memset(lBroken.mStorage, 0, sizeof lBroken.mStorage);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Resolve::PrintNumericAddress(lBroken.Get(), lBroken.miLength);
    const bool lMatches = Resolve::AddressMatchesText(lBroken.Get(), lBroken.miLength, "127.0.0.2");
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    const std::string lErrors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(lMatches);
    EXPECT_TRUE(std::regex_match(lErrors, std::regex("(Resolve\\.cpp: getnameinfo failed: -?[0-9]+\n){2}")))
        << lErrors;
}

TEST(PingTest, AnsweringDestinationRepliesOnEitherSocketKind)
{
    struct Case {
        const char* mpszName;
        const char* mpszPingRange; // empty: no datagram echo socket allowed, so raw
        bool mExpectRaw;
    };
    const Case lCases[] = {
        {"raw socket", "", true},
        {"datagram echo socket", ALL_GROUPS, false},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.mpszName);
        NetNamespaceOptions lOptions;
        lOptions.mPingGroupRange = lCase.mpszPingRange;
        NetNamespaceResult lResult = RunInNetNamespace(lOptions, [](std::string& alReport) {
            IcmpSocket lKind;
            if (lKind.Open(NameLookup::FAMILY_IPV4, 1) != 0) {
                return 3;
            }
            const bool lRaw = lKind.IsRaw();
            lKind.Close();
            int liSniffer = OpenSniffer();
            const uint32_t liuBefore = Clock::TickCount();
            TimedProbe("127.0.0.2", alReport);
            const uint32_t liuAfter = Clock::TickCount();
            alReport += std::string(lRaw ? " raw " : " datagram ") + std::to_string(getpid() & 0xFFFF) + " " +
                        std::to_string(liuBefore & 0xFFFF) + " " + std::to_string(liuAfter & 0xFFFF) + " " +
                        TakeEchoRequest(liSniffer);
            return 0;
        });
        SKIP_IF_NO_NAMESPACE(lResult);
        ASSERT_EQ(0, lResult.miExitCode) << lResult.mStderr;
        ProbeOutcome lOutcome = ParseOutcome(lResult.mReport);
        EXPECT_EQ(1, lOutcome.miAnswer) << lResult.mStdout << lResult.mStderr;
        EXPECT_TRUE(std::regex_match(lResult.mStdout,
                                     std::regex("\nPinging 127\\.0\\.0\\.2 with 32 bytes of data\n\n"
                                                "Reply from 127\\.0\\.0\\.2: bytes=32 (time<1ms|time=[1-9][0-9]*ms) "
                                                "TTL=128\n")))
            << lResult.mStdout;
        EXPECT_EQ("", lResult.mStderr);

        // What went on the wire: TTL 128, 40 bytes, identifier and sequence
        // little-endian, 32 bytes of 'E', a valid checksum.
        char lszKind[16] = {};
        unsigned liuPid = 0, liuBefore = 0, liuAfter = 0, liuTtl = 0;
        char lszBytes[256] = {};
        int liFields = std::sscanf(lResult.mReport.c_str(), "%*d %*u %15s %u %u %u %u %255s", lszKind, &liuPid,
                                   &liuBefore, &liuAfter, &liuTtl, lszBytes);
        ASSERT_EQ(6, liFields) << lResult.mReport;
        EXPECT_STREQ(lCase.mExpectRaw ? "raw" : "datagram", lszKind);
        EXPECT_EQ(128u, liuTtl);
        const std::string lBytes = lszBytes;
        ASSERT_EQ(80u, lBytes.size()) << lBytes;
        EXPECT_EQ("0800", lBytes.substr(0, 4));
        char lszIdentifier[5];
        std::snprintf(lszIdentifier, sizeof lszIdentifier, "%02x%02x", liuPid & 0xFF, (liuPid >> 8) & 0xFF);
        EXPECT_EQ(lszIdentifier, lBytes.substr(8, 4));
        const unsigned liuSequence = std::stoul(lBytes.substr(14, 2) + lBytes.substr(12, 2), nullptr, 16);
        EXPECT_LE((liuSequence - liuBefore) & 0xFFFF, (liuAfter - liuBefore) & 0xFFFF)
            << "sequence " << liuSequence << " outside the ticks " << liuBefore << ".." << liuAfter;
        std::string lData;
        for (int i = 0; i < 32; ++i) {
            lData += "45";
        }
        EXPECT_EQ(lData, lBytes.substr(16));
        uint8_t lRaw[40];
        for (std::size_t i = 0; i < 40; ++i) {
            lRaw[i] = static_cast<uint8_t>(std::stoul(lBytes.substr(2 * i, 2), nullptr, 16));
        }
        EXPECT_EQ(0, Resolve::InternetChecksum(lRaw, sizeof lRaw));
    }
}

TEST(PingTest, SilentDestinationTimesOutAfterTheWait)
{
    struct Case {
        const char* mpszAddress;
        const char* mpszPingRange;
        uint32_t miuWaitMs;
    };
    // An address of the namespace's own loopback makes the request arrive
    // from the destination itself: a raw socket must not take it for a reply.
    // Shorter waits than the program's three seconds, which the daemon's
    // own test of a silent destination waits in full.
    const Case lCases[] = {
        {"127.0.0.2", "", 600},
        {"10.250.0.1", "", 300},
        {"127.0.0.2", ALL_GROUPS, 300},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(std::string(lCase.mpszAddress) + (lCase.mpszPingRange[0] ? " datagram" : " raw"));
        NetNamespaceOptions lOptions;
        lOptions.mEchoIgnored = true;
        lOptions.mPingGroupRange = lCase.mpszPingRange;
        lOptions.mExtraAddresses = {"10.250.0.1"};
        const char* lpszAddress = lCase.mpszAddress;
        const uint32_t liuWaitMs = lCase.miuWaitMs;
        NetNamespaceResult lResult = RunInNetNamespace(lOptions, [lpszAddress, liuWaitMs](std::string& alReport) {
            return TimedProbe(lpszAddress, alReport, liuWaitMs);
        });
        SKIP_IF_NO_NAMESPACE(lResult);
        ASSERT_EQ(0, lResult.miExitCode) << lResult.mStderr;
        ProbeOutcome lOutcome = ParseOutcome(lResult.mReport);
        EXPECT_EQ(0, lOutcome.miAnswer);
        EXPECT_EQ("\nPinging " + std::string(lpszAddress) + " with 32 bytes of data\n\nRequest timed out.\n",
                  lResult.mStdout);
        EXPECT_EQ("", lResult.mStderr);
        EXPECT_GE(lOutcome.miuElapsedMs, lCase.miuWaitMs);
        EXPECT_LT(lOutcome.miuElapsedMs, 4 * lCase.miuWaitMs + 2000);
    }
}

TEST(PingTest, PacketsFromOtherSendersUseUpAttempts)
{
    struct Case {
        int miForeignPackets;
        bool mTimesOut; // after fewer than four foreign packets the last wait runs out
    };
    const Case lCases[] = {{1, true}, {4, false}};
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.miForeignPackets);
        NetNamespaceOptions lOptions;
        lOptions.mEchoIgnored = true;
        lOptions.mExtraAddresses = {"10.250.0.1"};
        const int liCount = lCase.miForeignPackets;
        NetNamespaceResult lResult = RunInNetNamespace(lOptions, [liCount](std::string& alReport) {
            // A "router" at 10.250.0.1 sends time-exceeded messages while the
            // probe waits for 127.0.0.2, which stays silent.
            std::thread lRouter([liCount] {
                int liSocket = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
                sockaddr_in lFrom{};
                lFrom.sin_family = AF_INET;
                inet_pton(AF_INET, "10.250.0.1", &lFrom.sin_addr);
                bind(liSocket, reinterpret_cast<sockaddr*>(&lFrom), sizeof lFrom);
                sockaddr_in lTo{};
                lTo.sin_family = AF_INET;
                inet_pton(AF_INET, "127.0.0.1", &lTo.sin_addr);
                uint8_t lMessage[8] = {11, 0, 0, 0, 0, 0, 0, 0};
                const uint16_t liuSum = Resolve::InternetChecksum(lMessage, sizeof lMessage);
                lMessage[2] = static_cast<uint8_t>(liuSum >> 8);
                lMessage[3] = static_cast<uint8_t>(liuSum);
                Clock::SleepMs(300);
                for (int i = 0; i < liCount; ++i) {
                    sendto(liSocket, lMessage, sizeof lMessage, 0, reinterpret_cast<sockaddr*>(&lTo), sizeof lTo);
                    Clock::SleepMs(20);
                }
                close(liSocket);
            });
            // Each wait long enough for the router's packets to come in it.
            TimedProbe("127.0.0.2", alReport, 700);
            lRouter.join();
            return 0;
        });
        SKIP_IF_NO_NAMESPACE(lResult);
        ASSERT_EQ(0, lResult.miExitCode) << lResult.mStderr;
        EXPECT_EQ(0, ParseOutcome(lResult.mReport).miAnswer);
        std::string lPattern = "\nPinging 127\\.0\\.0\\.2 with 32 bytes of data\n\n";
        for (int i = 0; i < lCase.miForeignPackets; ++i) {
            lPattern += "Reply from 10\\.250\\.0\\.1: bytes=32 (time<1ms|time=[1-9][0-9]*ms) TTL=128\n";
        }
        if (lCase.mTimesOut) {
            lPattern += "Request timed out\\.\n";
        }
        EXPECT_TRUE(std::regex_match(lResult.mStdout, std::regex(lPattern))) << lResult.mStdout;
    }
}

TEST(PingTest, NoEchoSocketAllowedFails)
{
    NetNamespaceOptions lOptions;
    lOptions.mDropNetRaw = true; // and the namespace's ping_group_range admits nobody
    NetNamespaceResult lResult = RunInNetNamespace(lOptions, [](std::string& alReport) {
        TimedProbe("127.0.0.2", alReport);
        alReport += Resolve::IsReachable("127.0.0.2") ? " reachable" : " unreachable";
        return 0;
    });
    SKIP_IF_NO_NAMESPACE(lResult);
    ASSERT_EQ(0, lResult.miExitCode) << lResult.mStderr;
    EXPECT_EQ(-1, ParseOutcome(lResult.mReport).miAnswer);
    EXPECT_NE(std::string::npos, lResult.mReport.find(" unreachable"));
    EXPECT_TRUE(std::regex_match(lResult.mStdout, std::regex("(socket failed: [1-9][0-9]*\n){2}"))) << lResult.mStdout;
}

TEST(PingTest, UnknownNameFailsWithBothLines)
{
    // Inside the namespace no name server can be reached, so nothing leaves.
    NetNamespaceResult lResult = RunInNetNamespace(
        {}, [](std::string& alReport) { return TimedProbe("no-such-host.invalid", alReport); });
    SKIP_IF_NO_NAMESPACE(lResult);
    ASSERT_EQ(0, lResult.miExitCode) << lResult.mStderr;
    EXPECT_EQ(-1, ParseOutcome(lResult.mReport).miAnswer);
    EXPECT_EQ("bad name no-such-host.invalid\n", lResult.mStdout);
    EXPECT_TRUE(std::regex_match(lResult.mStderr,
                                 std::regex("Invalid address no-such-host\\.invalid, getaddrinfo failed: -?[0-9]+\n")))
        << lResult.mStderr;
}

TEST(PingTest, LoopbackDestinationAnswersInTheHostNamespace)
{
    // 127.0.0.2 is not an interface address, yet the host answers for it.
    testing::internal::CaptureStdout();
    const int liAnswer = Resolve::PingAddress("127.0.0.2");
    const std::string lOutput = testing::internal::GetCapturedStdout();
    if (liAnswer == -1 && lOutput.rfind("socket failed: ", 0) == 0) {
        GTEST_SKIP() << "this user may not probe (see README: net.ipv4.ping_group_range or CAP_NET_RAW)";
    }
    EXPECT_EQ(1, liAnswer) << lOutput;
    // Other probes on the host may show up as extra replies on a raw socket;
    // the last line is the destination's own.
    EXPECT_EQ(0u, lOutput.rfind("\nPinging 127.0.0.2 with 32 bytes of data\n\n", 0)) << lOutput;
    EXPECT_TRUE(std::regex_search(lOutput, std::regex("Reply from 127\\.0\\.0\\.2: bytes=32 (time<1ms|time=[1-9][0-9]*ms) "
                                                      "TTL=128\n$")))
        << lOutput;
}

TEST(PingTest, IPv6LoopbackAnswersOnEitherSocketKind)
{
    for (const char* lpszRange : {"", ALL_GROUPS}) {
        SCOPED_TRACE(lpszRange[0] ? "datagram" : "raw");
        NetNamespaceOptions lOptions;
        lOptions.mPingGroupRange = lpszRange;
        NetNamespaceResult lResult =
            RunInNetNamespace(lOptions, [](std::string& alReport) { return TimedProbe("::1", alReport); });
        SKIP_IF_NO_NAMESPACE(lResult);
        ASSERT_EQ(0, lResult.miExitCode) << lResult.mStderr;
        EXPECT_EQ(1, ParseOutcome(lResult.mReport).miAnswer);
        EXPECT_TRUE(std::regex_match(lResult.mStdout, std::regex("\nPinging ::1 with 32 bytes of data\n\n"
                                                                 "Reply from ::1: bytes=32 (time<1ms|time=[1-9][0-9]*ms) "
                                                                 "TTL=128\n")))
            << lResult.mStdout;
    }
}
