#include "networking/interface/AddressOptions.h"
#include "networking/interface/DCPAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The options word read strictly: what each option sets, and the reason a
// wrong one is refused with.
TEST(AddressOptionsTest, OptionsAreReadOrRefusedWithTheirReason)
{
    const struct {
        const char* mWord;
        bool mbRead;
        int32_t miFec;
        int32_t miSpreadMs;
        uint32_t miuMtu;
        uint32_t miuTtl;
        uint32_t miuInterleave;
        bool mbCrcOff;
        const char* mError;
    } kCases[] = {
        {"", true, -1, -1, 0, 0, 0, false, ""},
        {"fec=1", true, 1, -1, 0, 0, 0, false, ""},
        {"fec=7&spread=0&mtu=576&ttl=255&crc=0&interleave=8", true, 7, 0, 576, 255, 8, true, ""},
        {"fec=0&spread=400&mtu=1472&ttl=1&interleave=1", true, 0, 400, 1472, 1, 1, false, ""},
        {"fec=8", false, -1, -1, 0, 0, 0, false, "'fec=8': the FEC strength is 0 to 7"},
        {"spread=-1", false, -1, -1, 0, 0, 0, false, "'spread=-1': the spread is 0 to 400 ms"},
        {"mtu=1500", false, -1, -1, 0, 0, 0, false, "'mtu=1500': the largest datagram is 576 to 1472 bytes"},
        {"ttl=256", false, -1, -1, 0, 0, 0, false, "'ttl=256': the multicast TTL is 1 to 255"},
        {"ttl=", false, -1, -1, 0, 0, 0, false, "'ttl=': the multicast TTL is 1 to 255"},
        {"mtu=600x", false, -1, -1, 0, 0, 0, false, "'mtu=600x': the largest datagram is 576 to 1472 bytes"},
        {"interleave=0", false, -1, -1, 0, 0, 0, false,
         "'interleave=0': the interleaving depth is 1 to 8 packets (1: none)"},
        {"interleave=9", false, -1, -1, 0, 0, 0, false,
         "'interleave=9': the interleaving depth is 1 to 8 packets (1: none)"},
        // The first wrong option is named; the good ones are still read.
        {"speed=3&mtu=700&ttl=0", false, -1, -1, 700, 0, 0, false,
         "'speed=3' is no option (fec, crc, spread, interleave, mtu, ttl)"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mWord);
        AddressOptions lOptions;
        std::string lError;
        EXPECT_EQ(lOptions.Parse(lCase.mWord, &lError), lCase.mbRead);
        EXPECT_EQ(lError, lCase.mError);
        EXPECT_EQ(lOptions.miFec, lCase.miFec);
        EXPECT_EQ(lOptions.miSpreadMs, lCase.miSpreadMs);
        EXPECT_EQ(lOptions.miuMtu, lCase.miuMtu);
        EXPECT_EQ(lOptions.miuTtl, lCase.miuTtl);
        EXPECT_EQ(lOptions.miuInterleave, lCase.miuInterleave);
        EXPECT_EQ(lOptions.mbCrcOff, lCase.mbCrcOff);
    }
}

// The address keeps its grammar (FEC on only where fec=N opens the word)
// and hands the whole word on for the options.
TEST(AddressOptionsTest, AddressKeepsItsWordAndItsGrammar)
{
    const struct {
        const char* mAddress;
        bool mbFec;
        bool mbCrc;
        const char* mWord;
    } kCases[] = {
        {"dcp.udp.pft://127.0.0.1:9998", false, true, ""},
        {"dcp.udp.pft://127.0.0.1:9998?fec=3&spread=50", true, true, "fec=3&spread=50"},
        {"dcp.udp.pft://127.0.0.1:9998?spread=50&fec=3", false, true, "spread=50&fec=3"},
        {"dcp.udp.pft://127.0.0.1:9998?mtu=600&crc=0", false, false, "mtu=600&crc=0"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mAddress);
        DCPAddress lAddress;
        ASSERT_EQ(lAddress.Parse(lCase.mAddress), SUCCESSFUL);
        EXPECT_EQ(lAddress.mbFec, lCase.mbFec);
        EXPECT_EQ(lAddress.mbCrc, lCase.mbCrc);
        EXPECT_STREQ(lAddress.mszOptions, lCase.mWord);
    }
}

} // namespace
