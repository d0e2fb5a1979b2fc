#include "media/endpoint/OpenFailure.h"

#include "support/CapturingSink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

// The cause of a failed open, from the address and the system's error
// number the stack reported.
TEST(OpenFailureTest, TheCauseIsWordedFromTheAddressAndTheSystemsError)
{
    struct Case {
        const char* address;
        int error;
        const char* cause;
    } cases[] = {
        {"dcp.udp.pft://localhost:9998", EINVAL,
         "host names are not resolved, give a dotted address (such as 127.0.0.1) instead of 'localhost'"},
        {"dcp.udp://tx1.example:9998?fec=1", 0,
         "host names are not resolved, give a dotted address (such as 127.0.0.1) instead of 'tx1.example'"},
        {"dcp.udp.pft://127.0.0.1:9998", EADDRINUSE,
         "address in use: another program already receives on UDP port 9998"},
        {"dcp.udp.pft://any:5000?fec=1", EADDRINUSE, "address in use: another program already receives on UDP port 5000"},
        {"dcp.udp.pft://10.9.9.9:9998", EADDRNOTAVAIL, "address not available: 10.9.9.9 is no address of this machine"},
        {"dcp.udp.pft://192.0.2.1:9998", ENETUNREACH, "network unreachable: no route to 192.0.2.1"},
        {"dcp.udp.pft://127.0.0.1:9998", ECONNREFUSED, "connection refused"},
        {"dcp.udp.pft://127.0.0.1:9998", 0, ""},
        {"dcp.udp.pft://0x7f000001:9998", 0, ""}, // a form of an address, no name
        {"dcp.udp.pft://any:9998", 0, ""},
        {"dcp.file.pft:rec.mdi:0:0", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(OpenFailure::Cause(c.address, c.error), c.cause);
    }
    EXPECT_EQ(OpenFailure::WithCause("unable to open 'x'", "dcp.udp.pft://127.0.0.1:9998", EADDRINUSE),
              "unable to open 'x': address in use: another program already receives on UDP port 9998");
    EXPECT_EQ(OpenFailure::WithCause("unable to open 'x'", "dcp.udp.pft://127.0.0.1:9998", 0), "unable to open 'x'");
}

// The sink keeps the number of the last message that gave one and passes
// every message on unchanged.
TEST(OpenFailureTest, TheSinkKeepsTheLastSystemErrorAndPassesEverythingOn)
{
    CapturingSink lNext;
    OpenFailure lFailure(lNext);
    EXPECT_EQ(lFailure.SystemError(), 0);
    lFailure.Say("connecting socket failed. Error: %d", 98);
    lFailure.Say("Timeout at UDP level");
    EXPECT_EQ(lFailure.SystemError(), 98);
    lFailure.Say("send to socket failed. Error: %d", 101);
    EXPECT_EQ(lFailure.SystemError(), 101);
    lFailure.Trace("a trace line");
    EXPECT_EQ(lNext.ConsoleText(),
              "connecting socket failed. Error: 98Timeout at UDP levelsend to socket failed. Error: 101");
    ASSERT_EQ(lNext.TraceLines().size(), 1u);
    EXPECT_EQ(lNext.TraceLines()[0], "a trace line");
    lFailure.Reset();
    EXPECT_EQ(lFailure.SystemError(), 0);
}
