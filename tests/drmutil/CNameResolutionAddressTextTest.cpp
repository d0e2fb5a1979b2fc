#include "drmutil/CNameResolutionFixture.h"

using namespace cnameresolutiontest;

namespace {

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
        EXPECT_EQ(lCase.mDotted, CNameResolutionDaemon::IsDottedAddress(lCase.mpszText)) << '"' << lCase.mpszText << '"';
    }
}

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
    for (const std::string& lAddress : InterfaceAddresses()) {
        lCases.push_back({lAddress, false, true});
    }
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.mText);
        EXPECT_EQ(lCase.mOwnName, CNameResolutionDaemon::IsOwnHostName(lCase.mText.c_str()));
        EXPECT_EQ(lCase.mOwnAddress, CNameResolutionDaemon::IsOwnAddress(lCase.mText.c_str()));
        EXPECT_EQ(lCase.mOwnName || lCase.mOwnAddress, CNameResolutionDaemon::IsLocalAddress(lCase.mText.c_str()));
    }
}

} // namespace
