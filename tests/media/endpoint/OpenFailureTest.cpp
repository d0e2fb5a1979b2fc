#include "media/endpoint/OpenFailure.h"

#include "support/CapturingSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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
        // Ports outside the range, which the stack reports only by a status.
        {"dcp.udp.pft://any:80", 0, "port 80 is outside 1024 to 65535, the ports a DCP address takes"},
        {"dcp.udp://127.0.0.1:70000?fec=1", 0, "port 70000 is outside 1024 to 65535, the ports a DCP address takes"},
        {"dcp.udp.pft://127.0.0.1:1024", 0, ""},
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

// Why a file to be written could not be made, found by looking only.
TEST(OpenFailureTest, AFileThatCannotBeMadeIsExplainedByItsPlace)
{
    TempDir lDir;
    ASSERT_EQ(mkdir("folder", 0700), 0);
    std::ofstream("plain") << "x";
    std::ofstream("kept.mdi") << "x";
    const std::pair<const char*, const char*> kCases[] = {
        {"missing/x.mdi", "the folder 'missing' cannot be used: No such file or directory"},
        {"plain/x.mdi", "'plain' is no folder"},
        {"folder", "'folder' is a directory"},
        {"folder/x.mdi", ""},
        {"kept.mdi", ""},
        {"new.mdi", ""},
    };
    for (const auto& [lpszPath, lpszCause] : kCases) {
        SCOPED_TRACE(lpszPath);
        EXPECT_EQ(OpenFailure::FileCause(lpszPath), lpszCause);
    }
    EXPECT_NE(access("new.mdi", F_OK), 0) << "looking made the file";
    if (geteuid() != 0) {
        ASSERT_EQ(chmod("folder", 0500), 0);
        ASSERT_EQ(chmod("kept.mdi", 0400), 0);
        EXPECT_EQ(OpenFailure::FileCause("folder/x.mdi"),
                  "no file can be made in the folder 'folder': Permission denied");
        EXPECT_EQ(OpenFailure::FileCause("kept.mdi"), "'kept.mdi' cannot be written: Permission denied");
        chmod("folder", 0700);
    }
}
