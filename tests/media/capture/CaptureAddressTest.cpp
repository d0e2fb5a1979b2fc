#include "media/capture/CaptureAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CaptureAddressTest, BothFormsAndTheirParts)
{
    struct Case {
        const char* text;
        bool ok;
        const char* path;
        uint32_t host;
        uint16_t port;
        bool pft, fec, crc;
    };
    const std::vector<Case> lCases = {
        {"out.pcap", true, "out.pcap", 0x7F000001u, 9998, true, false, true},
        {"dir/take 1.pcap", true, "dir/take 1.pcap", 0x7F000001u, 9998, true, false, true},
        {"dcp.pcap.pft:o.pcap:239.1.2.3:9999?fec=1", true, "o.pcap", 0xEF010203u, 9999, true, true, true},
        {"dcp.pcap.pft:a:b c.pcap:10.0.0.1:1024?fec=0,crc=0", true, "a:b c.pcap", 0x0A000001u, 1024, true, false,
         false},
        {"dcp.pcap:what?.pcap:127.0.0.1:65535", true, "what?.pcap", 0x7F000001u, 65535, false, false, true},
        {"dcp.pcap.pft:o.pcap:127.0.0.1", false, "", 0, 0, true, false, true},
        {"dcp.pcap.pft::127.0.0.1:9998", false, "", 0, 0, true, false, true},
        {"dcp.pcap.pft:o.pcap:127.0.0.1:1023", false, "", 0, 0, true, false, true},
        {"dcp.pcap.pft:o.pcap:127.0.0.1:99x", false, "", 0, 0, true, false, true},
        {"dcp.pcap.pft:o.pcap:::1:9998", false, "", 0, 0, true, false, true},
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.text);
        ASSERT_TRUE(CaptureAddress::Names(lCase.text));
        CaptureAddress lAddress;
        std::string lError;
        ASSERT_EQ(lAddress.Parse(lCase.text, &lError), lCase.ok) << lError;
        if (!lCase.ok) {
            EXPECT_FALSE(lError.empty());
            continue;
        }
        EXPECT_EQ(lAddress.mPath, lCase.path);
        EXPECT_EQ(lAddress.miuHost, lCase.host);
        EXPECT_EQ(lAddress.mwPort, lCase.port);
        EXPECT_EQ(lAddress.mbPft, lCase.pft);
        EXPECT_EQ(lAddress.mbFec, lCase.fec);
        EXPECT_EQ(lAddress.mbCrc, lCase.crc);
    }
    for (const char* lpszOther : {"dcp.file.pft:o.pcap:0:0", "dcp.udp.pft://127.0.0.1:9998", "out.mdi", ".pcap"}) {
        EXPECT_FALSE(CaptureAddress::Names(lpszOther)) << lpszOther;
    }
}

TEST(CaptureAddressTest, OnlyPlainDottedQuads)
{
    const std::vector<std::pair<const char*, bool>> lCases = {
        {"0.0.0.0", true},     {"255.255.255.255", true}, {"127.0.0.1", true},  {"256.0.0.1", false},
        {"127.0.0.010", false}, {"1.2.3", false},          {"1.2.3.4.5", false}, {"1.2.3.4 ", false},
        {" 1.2.3.4", false},   {"1..2.3", false},         {"::1", false},       {"10", false},
        {"1.2.3.4:5", false},  {"", false},
    };
    for (const auto& [lpszText, lbOk] : lCases) {
        uint32_t luAddress = 0;
        EXPECT_EQ(CaptureAddress::ParseDottedQuad(lpszText, &luAddress), lbOk) << "'" << lpszText << "'";
    }
}
