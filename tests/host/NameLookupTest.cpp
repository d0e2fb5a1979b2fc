// The host's name service. Run inside a private network namespace: a name
// the hosts file lacks would otherwise go to the machine's name servers.
#include "host/NameLookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/NetNamespace.h"

TEST(NameLookupTest, ForwardAndReverseIPv4)
{
    NetNamespaceResult lResult = RunInNetNamespace({}, [](std::string& alReport) {
        for (const char* lpszName : {"localhost", "10.1.2.3", "0x0a010203", "no-such-host.invalid"}) {
            char lszDotted[16] = "unchanged";
            const bool lFound = NameLookup::ForwardIPv4(lpszName, lszDotted, sizeof lszDotted);
            alReport += std::string(lpszName) + "=" + (lFound ? lszDotted : "-") + ";";
        }
        char lszName[256];
        alReport += NameLookup::ReverseIPv4("127.0.0.1", lszName, sizeof lszName) ? std::string("rev=") + lszName
                                                                                  : std::string("rev=-");
        alReport += NameLookup::ReverseIPv4("not-an-address", lszName, sizeof lszName) ? ";bad=found" : ";bad=-";
        return 0;
    });
    if (lResult.mSkipped) {
        GTEST_SKIP() << lResult.mSkipReason;
    }
    ASSERT_EQ(0, lResult.miExitCode);
    // The hosts file names 127.0.0.1 localhost on every usual system; its
    // reverse lookup may give another of the names listed for it.
    EXPECT_EQ(0u, lResult.mReport.rfind("localhost=127.0.0.1;10.1.2.3=10.1.2.3;0x0a010203=10.1.2.3;"
                                        "no-such-host.invalid=-;rev=",
                                        0))
        << lResult.mReport;
    EXPECT_EQ(std::string::npos, lResult.mReport.find("rev=-")) << lResult.mReport;
    EXPECT_NE(std::string::npos, lResult.mReport.find(";bad=-")) << lResult.mReport;
}

TEST(NameLookupTest, HostNameThatDoesNotFitIsAFailure)
{
    char lszFull[256];
    ASSERT_TRUE(NameLookup::GetHostName(lszFull, sizeof lszFull));
    ASSERT_GT(std::strlen(lszFull), 1u);
    char lszShort[2] = {'x', 'x'};
    EXPECT_FALSE(NameLookup::GetHostName(lszShort, sizeof lszShort));
    EXPECT_EQ('\0', lszShort[0]);
}
