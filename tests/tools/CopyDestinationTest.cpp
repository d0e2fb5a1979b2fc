#include "ToolTestHelpers.h"

#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tooltest;

// What dcpcopy takes as a destination: a DCP address, a capture, or a plain
// file name for a recording; and what it refuses before writing anything.
namespace {

std::vector<std::string> Rests(const std::string& aOutput)
{
    std::vector<std::string> lRests;
    for (const UnitLine& lLine : UnitLines(aOutput)) {
        lRests.push_back(lLine.mRest);
    }
    return lRests;
}

} // namespace

// A plain name is a recording of every unit, as a .pcap name is a capture.
TEST(CopyDestinationTest, APlainFileNameIsARecording)
{
    TempDir lDir;
    ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", "7", "--sdc"}).miStatus, 0);
    const std::vector<std::string> lUnits = Rests(RunProgram("mdiinfo", {"gen.mdi"}).mOutput);
    ASSERT_EQ(lUnits.size(), 7u);
    // A capture of the same units, as tcpdump would have caught them.
    ASSERT_EQ(RunProgram("dcpcopy", {"-q", "--pace", "gen.mdi", "gen.pcap"}).miStatus, 0);
    const std::pair<const char*, const char*> kCopies[] = {
        {"gen.mdi", "copy.mdi"}, {"gen.mdi", "copy.dcp"}, {"gen.mdi", "recordings-copy"}, {"gen.pcap", "caught.mdi"}};
    for (const auto& [lpszSource, lpszDestination] : kCopies) {
        SCOPED_TRACE(std::string(lpszSource) + " to " + lpszDestination);
        ProgramRun lCopy = RunProgram("dcpcopy", {"-q", lpszSource, lpszDestination});
        ASSERT_EQ(lCopy.miStatus, 0) << lCopy.mErrors;
        EXPECT_NE(lCopy.mOutput.find("dcpcopy: 7 units copied from " + std::string(lpszSource) + " to " +
                                     lpszDestination),
                  std::string::npos)
            << lCopy.mOutput;
        ProgramRun lInfo = RunProgram("mdiinfo", {lpszDestination});
        ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
        EXPECT_EQ(Rests(lInfo.mOutput), lUnits);
    }
    // The rules of an existing file hold for a plain name too.
    ProgramRun lAgain = RunProgram("dcpcopy", {"gen.mdi", "copy.mdi"});
    EXPECT_EQ(lAgain.miStatus, 1);
    EXPECT_NE(lAgain.mErrors.find("'copy.mdi' exists; give --force"), std::string::npos) << lAgain.mErrors;
}

// Units whose AF packets are larger than one datagram cannot go to an
// address without PFT: refused before the file is made, not half-way with
// a header-only capture left behind.
TEST(CopyDestinationTest, UnitsThatCannotFitAreRefusedBeforeAnythingIsWritten)
{
    TempDir lDir;
    // Two streams of 1200 bytes: units of about 2.4 KB.
    ASSERT_EQ(RunProgram("mdigen", {"big.mdi", "-n", "3", "--streams", "2", "--stream-bytes", "1200"}).miStatus, 0);
    // One stream of 400 bytes: units that fit a datagram.
    ASSERT_EQ(RunProgram("mdigen", {"small.mdi", "-n", "3", "--streams", "1", "--stream-bytes", "400"}).miStatus, 0);
    const std::string lPort = std::to_string(FreeUdpPort());
    struct Case {
        const char* source;
        std::string destination;
        const char* file;
        bool refused;
    } cases[] = {
        {"big.mdi", "dcp.pcap:c.pcap:127.0.0.1:" + lPort, "c.pcap", true},
        {"big.mdi", "dcp.udp://127.0.0.1:" + lPort, nullptr, true},
        {"big.mdi", "dcp.pcap.pft:c.pcap:127.0.0.1:" + lPort, "c.pcap", false},
        {"small.mdi", "dcp.pcap:c.pcap:127.0.0.1:" + lPort, "c.pcap", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.destination);
        unlink("c.pcap");
        ProgramRun lCopy = RunProgram("dcpcopy", {"-q", c.source, c.destination});
        if (c.refused) {
            EXPECT_EQ(lCopy.miStatus, 1);
            EXPECT_NE(lCopy.mErrors.find("dcpcopy: the units are too large for '" + c.destination +
                                         "': an AF packet of "),
                      std::string::npos)
                << lCopy.mErrors;
            EXPECT_NE(lCopy.mErrors.find("does not fit one datagram of at most 1472 bytes"), std::string::npos)
                << lCopy.mErrors;
            EXPECT_EQ(lCopy.mOutput, "");
            if (c.file != nullptr) {
                EXPECT_FALSE(lDir.Exists(c.file)) << "a file was left behind";
            }
        } else {
            EXPECT_EQ(lCopy.miStatus, 0) << lCopy.mErrors;
            EXPECT_EQ(SummaryValue(RunProgram("mdiinfo", {"-s", c.file}).mOutput, "units"), 3);
        }
    }
}

// A unit too large that comes later cannot be refused before: the copy
// stops at it, keeps what went before, and says why.
TEST(CopyDestinationTest, ALaterUnitThatCannotFitEndsTheCopyWithItsCause)
{
    TempDir lDir;
    std::vector<std::vector<uint8_t>> lUnits = MakeMdiUnits(3, 0, 0, {}, 1, 200);
    lUnits.push_back(MakeMdiUnit(3, 0, {}, 1, 2000));
    ASSERT_TRUE(WriteRecording(lDir.File("mixed.mdi"), lUnits));
    const std::string lDestination = "dcp.pcap:c.pcap:127.0.0.1:" + std::to_string(FreeUdpPort());
    ProgramRun lCopy = RunProgram("dcpcopy", {"-q", "mixed.mdi", lDestination});
    EXPECT_EQ(lCopy.miStatus, 1);
    EXPECT_NE(lCopy.mErrors.find("dcpcopy: sending to '" + lDestination + "' failed (status 19, PACKET_TOO_LARGE); 3 of "
                                 "4 units written: a unit's AF packet is larger than one datagram of at most 1472 "
                                 "bytes; give an address with .pft"),
              std::string::npos)
        << lCopy.mErrors;
    EXPECT_EQ(SummaryValue(RunProgram("mdiinfo", {"-s", "c.pcap"}).mOutput, "units"), 3);
}

// A destination that cannot be opened says why, after its status.
TEST(CopyDestinationTest, ADestinationThatCannotBeOpenedNamesItsCause)
{
    TempDir lDir;
    ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", "3"}).miStatus, 0);
    const std::pair<const char*, const char*> kCases[] = {
        {"missing/copy.mdi", "unable to open 'dcp.file.pft:missing/copy.mdi:0:0' (status 10, FILE_OPEN_FAILED): the "
                             "folder 'missing' cannot be used: No such file or directory"},
        {"dcp.file:missing/copy.mdi:5:0", "(status 10, FILE_OPEN_FAILED): the folder 'missing' cannot be used: No "
                                          "such file or directory"},
        {"dcp.udp.pft://127.0.0.1:80", "(status 7, BAD_PORT): port 80 is outside 1024 to 65535"},
    };
    for (const auto& [lpszDestination, lpszCause] : kCases) {
        SCOPED_TRACE(lpszDestination);
        ProgramRun lCopy = RunProgram("dcpcopy", {"-q", "gen.mdi", lpszDestination});
        EXPECT_EQ(lCopy.miStatus, 1);
        EXPECT_NE(lCopy.mErrors.find(lpszCause), std::string::npos) << lCopy.mErrors;
    }
}
