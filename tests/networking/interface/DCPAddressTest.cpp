#include "networking/interface/DCPAddress.h"

#include <gtest/gtest.h>

#include <string>

#include "networking/wire/StatusCodes.h"

namespace {

struct GoodCase {
    const char* address;
    uint32_t transport;
    bool pft;
    bool fec;
    bool crc;
    const char* name;
    int32_t number;
    int32_t spare;
};

// The player's two forms, the options and the scanf-like details of the
// grammar (blanks skipped before numbers, trailing text after a number
// ignored, words after the third ignored).
const GoodCase kGood[] = {
    {"dcp.udp.pft://192.0.2.1:5000", DCP_TRANSPORT_UDP, true, false, true, "192.0.2.1", 5000, 0},
    {"dcp.udp://192.0.2.1:5000", DCP_TRANSPORT_UDP, false, false, true, "192.0.2.1", 5000, 0},
    {"dcp.udp.pft://192.0.2.1:5000?fec=1", DCP_TRANSPORT_UDP, true, true, true, "192.0.2.1", 5000, 0},
    {"dcp.udp.pft://192.0.2.1:5000?fec=0", DCP_TRANSPORT_UDP, true, false, true, "192.0.2.1", 5000, 0},
    {"dcp.udp.pft://192.0.2.1:5000?fec=", DCP_TRANSPORT_UDP, true, false, true, "192.0.2.1", 5000, 0},
    {"dcp.udp.pft://192.0.2.1:5000?fec=x", DCP_TRANSPORT_UDP, true, false, true, "192.0.2.1", 5000, 0},
    {"dcp.udp.pft://192.0.2.1:5000?fec=00", DCP_TRANSPORT_UDP, true, false, true, "192.0.2.1", 5000, 0},
    {"dcp.udp.pft://192.0.2.1:5000?fec=99999999999999", DCP_TRANSPORT_UDP, true, true, true, "192.0.2.1", 5000, 0},
    {"dcp.udp.pft://192.0.2.1:5000?fec=-2", DCP_TRANSPORT_UDP, true, true, true, "192.0.2.1", 5000, 0},
    // "fec=" must open the options word; "crc=0" may stand anywhere.
    {"dcp.udp.pft://192.0.2.1:5000?crc=0&fec=1", DCP_TRANSPORT_UDP, true, false, false, "192.0.2.1", 5000, 0},
    {"dcp.udp.pft://192.0.2.1:5000?fec=1&crc=0", DCP_TRANSPORT_UDP, true, true, false, "192.0.2.1", 5000, 0},
    {"dcp.udp.pft://192.0.2.1:5000?crc=1", DCP_TRANSPORT_UDP, true, false, true, "192.0.2.1", 5000, 0},
    {"dcp.udp.pft://192.0.2.1:5000?xcrc=01", DCP_TRANSPORT_UDP, true, false, false, "192.0.2.1", 5000, 0},
    {"dcp.udp://239.1.2.3:1024", DCP_TRANSPORT_UDP, false, false, true, "239.1.2.3", 1024, 0},
    {"dcp.udp://127.0.0.1:5000x", DCP_TRANSPORT_UDP, false, false, true, "127.0.0.1", 5000, 0},
    // The port check belongs to the transport: the grammar reads any number.
    {"dcp.udp://192.0.2.1:-5", DCP_TRANSPORT_UDP, false, false, true, "192.0.2.1", -5, 0},
    {"dcp.udp://192.0.2.1:65536", DCP_TRANSPORT_UDP, false, false, true, "192.0.2.1", 65536, 0},
    {"dcp.udp://192.0.2.1:5000:7", DCP_TRANSPORT_UDP, false, false, true, "192.0.2.1", 5000, 0},
    {"dcp.udp.pft.more://192.0.2.1:5000", DCP_TRANSPORT_UDP, true, false, true, "192.0.2.1", 5000, 0},
    {"dcp..udp://192.0.2.1:5000", DCP_TRANSPORT_UDP, false, false, true, "192.0.2.1", 5000, 0},
    {"dcp.udp://192.0.2.1:5000?fec=1 ignored words", DCP_TRANSPORT_UDP, false, true, true, "192.0.2.1", 5000, 0},
    {"dcp.file.pft:rec.mdi:0:0", DCP_TRANSPORT_FILE, true, false, true, "rec.mdi", 0, 0},
    {"dcp.file.pft:rec.mdi:100:0", DCP_TRANSPORT_FILE, true, false, true, "rec.mdi", 100, 0},
    {"dcp.file:rec.mdi:3:9", DCP_TRANSPORT_FILE, false, false, true, "rec.mdi", 3, 9},
    {"dcp.file.pft:/tmp/x/rec.mdi:0:0?crc=0", DCP_TRANSPORT_FILE, true, false, false, "/tmp/x/rec.mdi", 0, 0},
    {"dcp.file.pft:a.mdi:0:0:5", DCP_TRANSPORT_FILE, true, false, true, "a.mdi", 0, 0},
    {"  dcp.file.pft:a.mdi:0:0", DCP_TRANSPORT_FILE, true, false, true, "a.mdi", 0, 0},
};

TEST(DCPAddressTest, GoodFormsGiveTheirParts)
{
    for (const GoodCase& c : kGood) {
        SCOPED_TRACE(c.address);
        DCPAddress a;
        ASSERT_EQ(a.Parse(c.address), SUCCESSFUL);
        EXPECT_EQ(a.miStatus, 0);
        EXPECT_EQ(a.miTransport, c.transport);
        EXPECT_EQ(a.mbPft, c.pft);
        EXPECT_EQ(a.mbFec, c.fec);
        EXPECT_EQ(a.mbCrc, c.crc);
        EXPECT_STREQ(a.mszName, c.name);
        EXPECT_EQ(a.miNumber, c.number);
        EXPECT_EQ(a.miSpare, c.spare);
    }
}

// Once the transport word is read, miTransport names it even when a later
// part of the address is bad; before that it keeps its value.
constexpr uint32_t kNotReached = 99;

struct BadCase {
    std::string address;
    int32_t status;
    uint32_t transport;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(DCPAddressTest, BadFormsAreRefusedWithTheirCode)
{
    const BadCase kBad[] = {
        {"", BAD_ADDRESS, kNotReached},
        {"dcp.udp.pft", BAD_ADDRESS, kNotReached},
        {"   ", BAD_ADDRESS, kNotReached},
        {"dcp.udp.pft:192.0.2.1:5000", BAD_ADDRESS, DCP_TRANSPORT_UDP},   // no slashes
        {"dcp.udp.pft:/192.0.2.1:5000", BAD_ADDRESS, DCP_TRANSPORT_UDP},  // one slash
        {"dcp.udp.pft://192.0.2.1", BAD_ADDRESS, DCP_TRANSPORT_UDP},      // no port
        {"dcp.udp.pft://192.0.2.1:", BAD_ADDRESS, DCP_TRANSPORT_UDP},
        {"dcp.udp.pft://192.0.2.1:port", BAD_ADDRESS, DCP_TRANSPORT_UDP},
        {"dcp.udp.pft://192.0.2.1:99999999999", BAD_ADDRESS, DCP_TRANSPORT_UDP},
        {"dcp.udp.pft://:5000", BAD_ADDRESS, DCP_TRANSPORT_UDP},          // "5000" taken as host, no port left
        {"dcp.udp.xyz://192.0.2.1:5000", BAD_ADDRESS, DCP_TRANSPORT_UDP},
        {"dcp.xyz://192.0.2.1:5000", BAD_ADDRESS, kNotReached},
        {"dcp://192.0.2.1:5000", BAD_ADDRESS, kNotReached},
        {"DCP.udp://192.0.2.1:5000", BAD_ADDRESS, kNotReached},
        {"dcp.UDP://192.0.2.1:5000", BAD_ADDRESS, kNotReached},
        {"xyz.udp.pft://192.0.2.1:5000", BAD_ADDRESS, kNotReached},
        {"dcp.file.pft:rec.mdi:0", BAD_ADDRESS, DCP_TRANSPORT_FILE},
        {"dcp.file.pft:rec.mdi", BAD_ADDRESS, DCP_TRANSPORT_FILE},
        {"dcp.file.pft:rec.mdi:a:0", BAD_ADDRESS, DCP_TRANSPORT_FILE},
        {"dcp.file.pft:C:\\rec.mdi:0:0", BAD_ADDRESS, DCP_TRANSPORT_FILE}, // every colon of the rest separates
        {"dcp.file.pft:my rec.mdi:0:0", BAD_ADDRESS, DCP_TRANSPORT_FILE},  // a blank splits the address
        {"dcp.tcp.pft://192.0.2.1:5000", UNSUPPORTED_TRANSPORT, DCP_TRANSPORT_TCP},
        {"dcp.tcp://192.0.2.1:5000", UNSUPPORTED_TRANSPORT, DCP_TRANSPORT_TCP},
        {"dcp.ser:/dev/ttyS0:9600", UNSUPPORTED_TRANSPORT, DCP_TRANSPORT_SER},
        {"dcp.ser.pft:anything", UNSUPPORTED_TRANSPORT, DCP_TRANSPORT_SER},
        {"dcp.tcp.xyz://192.0.2.1:5000", BAD_ADDRESS, DCP_TRANSPORT_TCP},
        // Words and names too long for their fields are refused, not cut.
        {"dcp.udp." + Repeat('p', 60) + "://192.0.2.1:5000", BAD_ADDRESS, kNotReached},          // scheme > 67
        {"dcpdcpdc.udp://192.0.2.1:5000", BAD_ADDRESS, kNotReached},                              // first word > 7
        {"dcp.udpudpudpudp://192.0.2.1:5000", BAD_ADDRESS, kNotReached},                         // second word > 11
        {"dcp.udp.pfts://192.0.2.1:5000", BAD_ADDRESS, DCP_TRANSPORT_UDP},
        {"dcp.udp://" + Repeat('h', 52) + ":5000", BAD_ADDRESS, DCP_TRANSPORT_UDP},                    // host > 51
        {"dcp.file.pft:" + Repeat('f', 52) + ":0:0", BAD_ADDRESS, DCP_TRANSPORT_FILE},                  // name > 51
        {"dcp.file.pft:" + Repeat('f', 40) + ":0:0:" + Repeat('9', 460), BAD_ADDRESS, kNotReached}, // rest > 499
        {"dcp.udp://192.0.2.1:5000?" + Repeat('o', 52), BAD_ADDRESS, kNotReached},               // options > 51
    };
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(c.address);
        DCPAddress a;
        a.miTransport = kNotReached;
        EXPECT_EQ(a.Parse(c.address.c_str()), FAILED);
        EXPECT_EQ(a.miStatus, c.status);
        EXPECT_EQ(a.miTransport, c.transport);
    }
    DCPAddress a;
    EXPECT_EQ(a.Parse(nullptr), FAILED);
    EXPECT_EQ(a.miStatus, BAD_ADDRESS);
}

// A udp host is "any" or four decimal numbers without leading zeros: the
// other forms the socket library reads (octal, hex, short) would send
// elsewhere than the text says. Longer texts are the transport's to refuse.
TEST(DCPAddressTest, UdpHostsAreStrictDottedDecimal)
{
    const struct {
        const char* mHost;
        bool mbGood;
    } kHosts[] = {
        {"127.0.0.1", true},        {"0.0.0.0", true},          {"255.255.255.255", true},
        {"239.1.2.3", true},        {"224.0.0.1", true},        {"any", true},
        {"10.0.0.100", true},       {"127.0.0.010", false},     {"127.1", false},
        {"127.0.1", false},         {"0x7f000001", false},      {"2130706433", false},
        {"0x7f.0.0.1", false},      {"127.000.0.1", false},     {"0127.0.0.1", false},
        {"127.0.0.256", false},     {"256.0.0.1", false},       {"127.0.0.1.", false},
        {".127.0.0.1", false},      {"127..0.1", false},        {"127.0.0.1.5", false},
        {"1270.0.0.1", false},      {"+127.0.0.1", false},      {"127.0.0.-1", false},
        {"localhost", false},       {"ANY", false},             {"::1", false},
        {"127.0.0.1/8", false},     {"not.an.address", false},  {"127.0.0.1234", false},
    };
    for (const auto& lCase : kHosts) {
        for (const char* lpszScheme : {"dcp.udp://", "dcp.udp.pft://"}) {
            const std::string lAddress = std::string(lpszScheme) + lCase.mHost + ":5000?fec=1";
            SCOPED_TRACE(lAddress);
            DCPAddress a;
            EXPECT_EQ(a.Parse(lAddress.c_str()), lCase.mbGood ? SUCCESSFUL : FAILED);
            EXPECT_EQ(a.miStatus, lCase.mbGood ? 0 : BAD_ADDRESS);
            EXPECT_EQ(a.mbBadHost, !lCase.mbGood);
            EXPECT_EQ(a.miTransport, DCP_TRANSPORT_UDP);
            if (lCase.mbGood) {
                EXPECT_STREQ(a.mszName, lCase.mHost);
            }
        }
    }
    // Other failures are not the host's.
    DCPAddress a;
    EXPECT_EQ(a.Parse("dcp.udp://127.0.0.1:port"), FAILED);
    EXPECT_FALSE(a.mbBadHost);
    // A text too long for the transport's host field goes on to its check.
    EXPECT_EQ(a.Parse("dcp.udp://127.000.000.001x:5000"), SUCCESSFUL);
}

TEST(DCPAddressTest, FieldsAtTheirLimitsAreAccepted)
{
    const std::string lName(DCPAddress::NAME_SIZE, 'f');
    DCPAddress a;
    ASSERT_EQ(a.Parse(("dcp.file.pft:" + lName + ":0:0").c_str()), SUCCESSFUL);
    EXPECT_EQ(std::string(a.mszName), lName);

    const std::string lHost(DCPAddress::NAME_SIZE, 'h');
    ASSERT_EQ(a.Parse(("dcp.udp://" + lHost + ":5000?" + std::string(DCPAddress::OPTIONS_SIZE - 5, 'o') + "fec=1")
                          .c_str()),
              SUCCESSFUL);
    EXPECT_EQ(std::string(a.mszName), lHost);
    EXPECT_FALSE(a.mbFec); // "fec=" not at the start

    // A rest of exactly 499 characters: the name is 51, the rest is numbers.
    const std::string lRest = lName + ":0:" + std::string(DCPAddress::REST_SIZE - lName.size() - 3, '0');
    ASSERT_EQ(lRest.size(), DCPAddress::REST_SIZE);
    EXPECT_EQ(a.Parse(("dcp.file:" + lRest).c_str()), SUCCESSFUL);
}

} // namespace
