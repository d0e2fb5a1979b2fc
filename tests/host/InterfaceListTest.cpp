// The interface list, read inside a private network namespace whose
// addresses the test chooses.
#include "host/InterfaceList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/NetNamespace.h"

namespace {
std::string ReadAll()
{
    char lszAddresses[InterfaceList::MAX_INTERFACES][InterfaceList::ADDRESS_SIZE];
    const int liCount = InterfaceList::Read(lszAddresses, InterfaceList::MAX_INTERFACES);
    std::string lText = std::to_string(liCount) + ":";
    for (int i = 0; i < liCount; ++i) {
        lText += std::string(" ") + lszAddresses[i];
    }
    return lText;
}
} // namespace

TEST(InterfaceListTest, OrderLoopbackSkippedAndLimit)
{
    struct Case {
        std::vector<std::string> mAddresses;
        std::string mExpected; // count, then the addresses in order
        std::string mIndexed;  // GetAddress for 0, 1, ... up to the first failure
    };
    std::vector<std::string> lEleven;
    for (int i = 1; i <= 11; ++i) {
        lEleven.push_back("10.250.0." + std::to_string(i));
    }
    const Case lCases[] = {
        {{}, "0:", ""},
        {{"10.250.0.7", "10.250.0.3"}, "2: 10.250.0.7 10.250.0.3", " 10.250.0.7 10.250.0.3"},
        // Ten addresses are examined, 127.0.0.1 (listed first) among them.
        {lEleven, "9: 10.250.0.1 10.250.0.2 10.250.0.3 10.250.0.4 10.250.0.5 10.250.0.6 10.250.0.7 10.250.0.8 10.250.0.9",
         " 10.250.0.1 10.250.0.2 10.250.0.3 10.250.0.4 10.250.0.5 10.250.0.6 10.250.0.7 10.250.0.8 10.250.0.9"},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.mExpected);
        NetNamespaceOptions lOptions;
        lOptions.mExtraAddresses = lCase.mAddresses;
        // Builds one string of three parts divided by bars: the whole list, the addresses fetched
        // by index, and the loopback check. The first case gives "0:||".
        NetNamespaceResult lResult = RunInNetNamespace(lOptions, [](std::string& alReport) {
            alReport = ReadAll() + "|";
            char lszAddress[InterfaceList::ADDRESS_SIZE];
            // Stops at the first index that GetAddress refuses, so the indexed part also shows
            // where the list ends.
            for (uint32_t i = 0; InterfaceList::GetAddress(i, lszAddress); ++i) {
                alReport += std::string(" ") + lszAddress;
            }
            // If loopback were listed, the word would follow the last bar and the comparison below
            // would fail.
            alReport += InterfaceList::Contains("127.0.0.1") ? "|loopback" : "|";
            return 0;
        });
        // A skipped run has no meaningful exit code or report, so this comes before both checks.
        if (lResult.mSkipped) {
            GTEST_SKIP() << lResult.mSkipReason;
        }
        ASSERT_EQ(0, lResult.miExitCode);
        EXPECT_EQ(lCase.mExpected + "|" + lCase.mIndexed + "|", lResult.mReport);
    }
}
