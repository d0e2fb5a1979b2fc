#include "ToolTestHelpers.h"

#include "support/NetNamespace.h"
#include "support/PlayerProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace tooltest;

// mdiinfo and dcpcopy on a live feed: what they do when nothing arrives,
// what they make once something does, and the causes they give when the
// address cannot be opened.
namespace {

long long FileSize(const std::string& aPath)
{
    struct stat lStat {};
    return ::stat(aPath.c_str(), &lStat) == 0 ? static_cast<long long>(lStat.st_size) : -1;
}

// A UDP socket bound to 127.0.0.1:port for the object's lifetime.
class BoundPort {
public:
    BoundPort()
    {
        cSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t liLength = sizeof lAddress;
        if (cSocket >= 0 && ::bind(cSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0 &&
            ::getsockname(cSocket, reinterpret_cast<sockaddr*>(&lAddress), &liLength) == 0) {
            ciPort = ntohs(lAddress.sin_port);
        }
    }
    ~BoundPort()
    {
        if (cSocket >= 0) {
            ::close(cSocket);
        }
    }
    BoundPort(const BoundPort&) = delete;
    BoundPort& operator=(const BoundPort&) = delete;
    int Port() const { return ciPort; }

private:
    int cSocket = -1;
    int ciPort = 0;
};

} // namespace

// A feed that delivers nothing (a wrong port, a silent sender) is a failure
// that says so, and a copy of it leaves no file behind.
TEST(LiveSourceTest, ASourceThatDeliversNothingFailsAndMakesNoFile)
{
    TempDir lDir;
    const std::string lAddress = "dcp.udp.pft://127.0.0.1:" + std::to_string(FreeUdpPort());
    // The time waited as measured: 1 s, or a tenth more on a loaded machine.
    const std::string lReason = "no unit arrived at " + lAddress + " in 1";
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        const char* file; // must not exist afterwards
        const char* output; // on standard output
    } cases[] = {
        {"mdiinfo", {"-s", "-t", "1", lAddress}, nullptr, "  units:                 0\n"},
        {"mdiinfo", {"-j", "-t", "1", lAddress}, nullptr, "\"units\":0,"},
        {"mdiinfo", {"--json-lines", "-t", "1", lAddress}, nullptr, ""},
        {"dcpcopy", {lAddress, "dcp.file.pft:l2.mdi:1000:0", "-t", "1"}, "l2.mdi", "Copying"},
        {"dcpcopy", {lAddress, "plain.mdi", "-t", "1"}, "plain.mdi", "Copying"},
        {"dcpcopy", {lAddress, "out.pcap", "-t", "1"}, "out.pcap", "Copying"},
        {"dcpcopy", {lAddress, "dcp.file.pft:endless.mdi:0:0", "-t", "1"}, "endless.mdi", "Copying"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments[0] + " " + c.arguments[1]);
        const auto lStart = std::chrono::steady_clock::now();
        ProgramRun lRun = RunProgram(c.program, c.arguments);
        EXPECT_GE(std::chrono::steady_clock::now() - lStart, std::chrono::seconds(1)) << "it did not wait its time";
        EXPECT_EQ(lRun.miStatus, 1) << lRun.mOutput << lRun.mErrors;
        const size_t liuAt = lRun.mErrors.find(std::string(c.program) + ": " + lReason);
        ASSERT_NE(liuAt, std::string::npos) << lRun.mErrors;
        const std::string lRest = lRun.mErrors.substr(liuAt + std::string(c.program).size() + 2 + lReason.size());
        EXPECT_TRUE(lRest.rfind(" s\n", 0) == 0 || (lRest.size() >= 5 && lRest[0] == '.' && isdigit(lRest[1]) &&
                                                   lRest.compare(2, 3, " s\n") == 0))
            << lRun.mErrors;
        EXPECT_NE(lRun.mOutput.find(c.output), std::string::npos) << lRun.mOutput;
        if (c.file != nullptr) {
            EXPECT_FALSE(lDir.Exists(c.file)) << "the destination was made";
        }
    }
}

// With no limit a live feed is recorded until a signal, into a file made
// only once the first unit is there.
TEST(LiveSourceTest, AFeedIsRecordedUntilASignalIntoAFileMadeAtItsFirstUnit)
{
    TempDir lDir;
    ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", "6", "--tist"}).miStatus, 0);
    // The same units recorded from the file: what the live copy must hold.
    ASSERT_EQ(RunProgram("dcpcopy", {"gen.mdi", "ref.mdi"}).miStatus, 0);
    const long long llExpected = FileSize(lDir.File("ref.mdi"));
    ASSERT_GT(llExpected, 0);
    for (const char* lpszDestination : {"rec.mdi", "dcp.file.pft:rec.mdi:0:0"}) {
        SCOPED_TRACE(lpszDestination);
        unlink("rec.mdi");
        const std::string lAddress = "dcp.udp.pft://127.0.0.1:" + std::to_string(FreeUdpPort());
        PlayerProcess lCopy;
        ASSERT_TRUE(lCopy.Start(Program("dcpcopy"), {"-q", lAddress, lpszDestination}));
        ASSERT_TRUE(lCopy.WaitForOutput("Copying", kTimeoutMs)) << lCopy.Errors();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(lDir.Exists("rec.mdi")) << "made before any unit arrived";

        ProgramRun lSend = RunProgram("dcpcopy", {"gen.mdi", lAddress});
        ASSERT_EQ(lSend.miStatus, 0) << lSend.mErrors;
        for (int i = 0; i < 200 && FileSize(lDir.File("rec.mdi")) < llExpected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(lCopy.Running()) << "the copy ended by itself: " << lCopy.Output() << lCopy.Errors();
        lCopy.Signal(SIGINT);
        ASSERT_EQ(lCopy.Wait(kTimeoutMs), 0) << lCopy.Output() << lCopy.Errors();
        EXPECT_NE(lCopy.Output().find("dcpcopy: 6 units copied from " + lAddress + " to " + lpszDestination +
                                      " (stopped by signal)"),
                  std::string::npos)
            << lCopy.Output();
        ProgramRun lInfo = RunProgram("mdiinfo", {"rec.mdi"});
        ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
        ProgramRun lSent = RunProgram("mdiinfo", {"gen.mdi"});
        std::vector<UnitLine> lGot = UnitLines(lInfo.mOutput);
        std::vector<UnitLine> lWant = UnitLines(lSent.mOutput);
        ASSERT_EQ(lGot.size(), lWant.size());
        for (size_t i = 0; i < lGot.size(); ++i) {
            EXPECT_EQ(lGot[i].mRest, lWant[i].mRest) << "unit " << i;
        }
    }
}

// An address that cannot be opened names the cause in words after the
// status: a port another program holds, a host given by name.
TEST(LiveSourceTest, OpenFailuresNameTheirCause)
{
    TempDir lDir;
    // Units small enough for one datagram, so dcp.udp:// takes them too.
    ASSERT_EQ(RunProgram("mdigen", {"gen.mdi", "-n", "3", "-s", "1", "-b", "400"}).miStatus, 0);
    BoundPort lTaken;
    ASSERT_NE(lTaken.Port(), 0);
    const std::string lTakenAddress = "dcp.udp.pft://127.0.0.1:" + std::to_string(lTaken.Port());
    const std::string lInUse = "(status 9, SOCKET_FAILED): address in use: another program already receives on "
                               "UDP port " +
                               std::to_string(lTaken.Port()) + "\n";
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        std::string errors;
    } cases[] = {
        {"mdiinfo", {"-t", "1", lTakenAddress}, "mdiinfo: unable to open '" + lTakenAddress + "' " + lInUse},
        {"dcpcopy", {"-t", "1", lTakenAddress, "rec.mdi"}, "dcpcopy: unable to open '" + lTakenAddress + "' " + lInUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments.back());
        ProgramRun lRun = RunProgram(c.program, c.arguments);
        EXPECT_EQ(lRun.miStatus, 1);
        EXPECT_NE(lRun.mErrors.find(c.errors), std::string::npos) << lRun.mErrors;
        EXPECT_FALSE(lDir.Exists("rec.mdi"));
    }

    // A name is never looked up: where one is given, nothing goes out (in
    // a namespace of its own all the same).
    NetNamespaceResult lResult = RunInNetNamespace({}, [](std::string& alReport) {
        const std::string lNamed = "dcp.udp.pft://localhost:9998";
        const std::string lCause = ": host names are not resolved, give a dotted address (such as 127.0.0.1) "
                                   "instead of 'localhost'\n";
        const std::vector<std::pair<const char*, std::vector<std::string>>> lRuns = {
            {"mdiinfo", {"-t", "1", lNamed}},
            {"dcpcopy", {"gen.mdi", lNamed}},
            {"dcpcopy", {"-t", "1", lNamed, "rec.mdi"}},
            {"dcpcopy", {"gen.mdi", "dcp.udp://localhost:9998"}},
        };
        for (const auto& [lpszProgram, lArguments] : lRuns) {
            ProgramRun lRun = RunProgram(lpszProgram, lArguments);
            if (lRun.miStatus != 1 || lRun.mErrors.find(lCause) == std::string::npos) {
                alReport += std::string(lpszProgram) + " " + lArguments.back() + ": status " +
                            std::to_string(lRun.miStatus) + ", " + lRun.mErrors;
            }
        }
        // Here only loopback has a route: another network is unreachable.
        ProgramRun lUnroutable = RunProgram("dcpcopy", {"gen.mdi", "dcp.udp.pft://192.0.2.1:9998"});
        if (lUnroutable.miStatus != 1 ||
            lUnroutable.mErrors.find("(status 9, SOCKET_FAILED): network unreachable: no route to 192.0.2.1\n") ==
                std::string::npos) {
            alReport += "dcpcopy to 192.0.2.1: status " + std::to_string(lUnroutable.miStatus) + ", " +
                        lUnroutable.mErrors;
        }
        return alReport.empty() ? 0 : 1;
    });
    if (lResult.mSkipped) {
        GTEST_SKIP() << lResult.mSkipReason;
    }
    EXPECT_EQ(lResult.miExitCode, 0) << lResult.mReport << lResult.mStderr;
}
