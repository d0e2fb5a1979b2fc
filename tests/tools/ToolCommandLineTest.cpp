#include "ToolTestHelpers.h"

#include "support/PlayerProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

using namespace tooltest;

namespace {

struct CommandCase {
    const char* program;
    std::vector<std::string> arguments;
    int status;
    const char* output;  // expected in standard output ("" for none)
    const char* errors;  // expected in standard error ("" for none)
};

} // namespace

TEST(ToolCommandLineTest, HelpVersionAndWrongCommandLines)
{
    const std::vector<CommandCase> lCases = {
        {"mdigen", {"--help"}, 0, "Usage: mdigen OUT [options]", ""},
        {"mdigen", {"-h"}, 0, "--robustness", ""},
        {"mdigen", {"--version"}, 0, "mdigen 1.0.0\n", ""},
        {"mdigen", {"-V"}, 0, "mdigen 1.0.0\n", ""},
        {"mdiinfo", {"--help"}, 0, "Usage: mdiinfo SOURCE [options]", ""},
        {"mdiinfo", {"-V"}, 0, "mdiinfo 1.0.0\n", ""},
        {"dcpcopy", {"--help"}, 0, "Usage: dcpcopy SOURCE DESTINATION [options]", ""},
        {"dcpcopy", {"--version"}, 0, "dcpcopy 1.0.0\n", ""},
        {"mdiplayer", {"--version"}, 0, "mdiplayer ", ""},
        {"mdigen", {}, 2, "", "mdigen: no output file given"},
        {"mdigen", {"out.mdi", "--robustness", "E"}, 2, "", "--robustness: 'E' is not A, B, C or D"},
        {"mdigen", {"out.mdi", "--msc-mode", "8psk"}, 2, "",
         "mdigen: --msc-mode: '8psk' is not 64qam, hier-i, hier-iq or 16qam\nTry 'mdigen --help'"},
        {"mdigen", {"out.mdi", "--sdc-mode="}, 2, "", "--sdc-mode: '' is not 16qam or 4qam"},
        {"mdigen", {"out.mdi", "-n", "0"}, 2, "", "--units: '0' is not a number from 1 to"},
        {"mdigen", {"out.mdi", "--units=12x"}, 2, "", "--units: '12x' is not a number"},
        {"mdigen", {"out.mdi", "--streams", "5"}, 2, "", "--streams: '5' is not a number from 1 to 4"},
        {"mdigen", {"out.mdi", "-s", "4", "-b", "3000"}, 2, "", "too large"},
        {"mdigen", {"out.mdi", "--bogus"}, 2, "", "unknown option '--bogus'"},
        {"mdigen", {"out.mdi", "-n"}, 2, "", "option '-n' needs a value"},
        {"mdigen", {"/"}, 2, "", "'/' names a directory, not a file"},
        {"mdigen", {"no/such/dir.mdi"}, 1, "", "cannot enter the directory 'no/such'"},
        {"mdigen", {"out.mdi", "--fec", "--no-pft"}, 2, "", "--fec needs PFT"},
        // The sizes are checked with the framing chosen, before anything is
        // written: a bare AF packet holds less than PFT fragments do.
        {"mdigen", {"out.mdi", "-s", "1", "-b", "4865", "--no-pft", "--no-sdc"}, 2, "",
         "mdigen: units of 4939 bytes are too large; at most 4938 with --no-pft"},
        {"mdigen", {"out.mdi", "-s", "4", "-b", "2500"}, 2, "", "units of 10194 bytes are too large; at most 10000 ("},
        {"mdigen", {"out.mdi", "-r", "C", "-o", "1"}, 2, "", "robustness mode C has no spectrum occupancy 1"},
        {"mdigen", {"out.mdi", "--msc-mode", "hier-i", "-s", "1", "-b", "5000"}, 2, "", "at most 4095 bytes"},
        {"mdigen", {"out.mdi", "-s", "1", "--services", "audio,data"}, 2, "", "service 1 needs stream 1, but there is 1 stream (--streams)"},
        {"mdigen", {"out.mdi", "--services", "audio,video"}, 2, "", "--services: 'video' is not audio or data"},
        {"mdigen", {"out.mdi", "--labels", "A,B"}, 2, "", "--labels: 2 labels for 1 services"},
        {"mdigen", {"out.mdi", "--labels", "SEVENTEEN BYTES!!"}, 2, "", "is not 1 to 16 bytes"},
        {"mdigen", {"out.mdi", "--service-ids", "1000000"}, 2, "", "not a hexadecimal ID from 1 to FFFFFF"},
        {"mdigen", {"out.mdi", "--service-ids", "0"}, 2, "", "not a hexadecimal ID"},
        {"mdigen", {"out.mdi", "-s", "1", "-b", "35"}, 2, "", "service 0 (audio) needs streams of at least 36 bytes"},
        {"mdigen", {"out.mdi", "-r", "D", "--sdc-mode", "4qam", "--labels", "SIXTEEN BYTES !!"}, 2, "",
         "the SDC entity label 0 'SIXTEEN BYTES !!' takes 18 bytes; this mode's SDC block holds 15 (a shorter label)"},
        {"mdigen", {"out.mdi", "--language", "English"}, 2, "", "--language: 'English' is not three letters"},
        {"mdigen", {"out.mdi", "--country", "g1"}, 2, "", "--country: 'g1' is not two letters"},
        {"mdiinfo", {}, 2, "", "mdiinfo: no source given"},
        {"mdiinfo", {"a", "b"}, 2, "", "unexpected argument 'b'"},
        {"mdiinfo", {"x.mdi", "--bogus"}, 2, "", "mdiinfo: unknown option '--bogus'\nTry 'mdiinfo --help'"},
        {"mdiinfo", {"x.mdi", "-t"}, 2, "", "mdiinfo: option '-t' needs a value"},
        {"mdiinfo", {"x.mdi", "--time", "soon"}, 2, "", "--time: 'soon' is not a number of seconds"},
        {"mdiinfo", {"x.mdi", "--time", "0x1p1"}, 2, "", "--time: '0x1p1' is not a number of seconds"},
        {"dcpcopy", {"a.mdi", "b.mdi", "-t", "infinity"}, 2, "", "--time: 'infinity' is not a number of seconds"},
        {"dcpcopy", {"a.mdi", "b.mdi", "-n", "0x2"}, 2, "", "--count: '0x2' is not a number"},
        {"mdiinfo", {"missing.mdi"}, 1, "", "mdiinfo: unable to load the recording 'missing.mdi'"},
        {"mdiinfo", {"dcp.tcp.pft://127.0.0.1:5000"}, 1, "", "UNSUPPORTED_TRANSPORT"},
        {"mdiinfo", {"dcp.udp.pft://127.0.0.1:80"}, 1, "", "status 7, BAD_PORT"},
        {"dcpcopy", {}, 2, "", "dcpcopy: no source given"},
        {"dcpcopy", {"only-source"}, 2, "", "dcpcopy: no destination given"},
        {"dcpcopy", {"a.mdi", "dcp.file.pft:b.mdi:10:0", "c"}, 2, "", "dcpcopy: unexpected argument 'c'"},
        {"dcpcopy", {"a.mdi", "dcp.file.pft:b.mdi:10:0", "-x"}, 2, "", "dcpcopy: unknown option '-x'"},
        {"dcpcopy", {"a.mdi", "b:c.mdi"}, 2, "", "'b:c.mdi' cannot be the name of a recording"},
        {"dcpcopy", {"a.mdi", std::string(52, 'b')}, 2, "", "cannot be the name of a recording: at most 51"},
        {"dcpcopy", {"dcp.udp.pft://127.0.0.1:5000", "dcp.file.pft:b.mdi:-1:0"}, 1, "", "nothing would be recorded"},
        {"dcpcopy", {"a.mdi", "dcp.file.pft:b.mdi:-1:0"}, 1, "", "nothing would be recorded"},
        {"mdiinfo", {"x.mdi", "--port", "0"}, 2, "", "--port: '0' is not a number from 1 to 65535"},
        {"dcpcopy", {"a.mdi", "b.mdi", "--port", "65536"}, 2, "", "--port: '65536' is not a number"},
        {"mdigen", {"out.mdi", "-s", "1", "-b", "8191"}, 2, "", "--stream-bytes: '8191' is not a number from 1 to 8190"},
        {"dcpcopy", {"a.mdi", "dcp.pcap.pft:o.pcap"}, 1, "", "is not of the form dcp.pcap.pft:FILE:HOST:PORT"},
        {"dcpcopy", {"a.mdi", "dcp.pcap.pft:o.pcap:localhost:9998"}, 1, "", "not an IPv4 address in dotted-decimal"},
        {"dcpcopy", {"a.mdi", "dcp.pcap.pft:o.pcap:127.0.0.1:80"}, 1, "", "not a number from 1024 to 65535"},
        {"dcpcopy", {"missing.mdi", "dcp.file.pft:b.mdi:10:0"}, 1, "", "unable to load the recording"},
        {"dcpcopy", {"a.mdi", "dcp.udp.pft:127.0.0.1:5000"}, 1, "", "BAD_ADDRESS"},
    };
    for (const CommandCase& lCase : lCases) {
        TempDir lDir;
        ProgramRun lRun = RunProgram(lCase.program, lCase.arguments);
        std::string lName = std::string(lCase.program);
        for (const std::string& lArgument : lCase.arguments) {
            lName += " " + lArgument;
        }
        EXPECT_EQ(lRun.miStatus, lCase.status) << lName << "\n" << lRun.mOutput << lRun.mErrors;
        EXPECT_NE(lRun.mOutput.find(lCase.output), std::string::npos) << lName << "\n" << lRun.mOutput;
        EXPECT_NE(lRun.mErrors.find(lCase.errors), std::string::npos) << lName << "\n" << lRun.mErrors;
        if (lCase.status != 0) {
            EXPECT_EQ(lRun.mOutput, "") << lName << ": errors go to standard error only";
        }
    }
}

TEST(ToolCommandLineTest, MdigenRecordingAsMdiinfoSeesIt)
{
    TempDir lDir;
    // Any file name: the recording is made under a name the address
    // grammar takes and renamed.
    ProgramRun lGen = RunProgram("mdigen", {"take 1: gen.mdi", "-n", "7", "--first-identity", "2", "-r", "D", "-o", "5", "-i",
                                     "short", "--msc-mode", "hier-iq", "--sdc-mode", "4qam", "-s", "3", "-b",
                                     "700", "--sdc", "--tist", "--info", "--fec", "--seed", "9"});
    ASSERT_EQ(lGen.miStatus, 0) << lGen.mErrors;
    EXPECT_NE(lGen.mOutput.find("mdigen: 7 units"), std::string::npos) << lGen.mOutput;

    ProgramRun lInfo = RunProgram("mdiinfo", {"take 1: gen.mdi"});
    ASSERT_EQ(lInfo.miStatus, 0) << lInfo.mErrors;
    std::vector<UnitLine> lLines = UnitLines(lInfo.mOutput);
    ASSERT_EQ(lLines.size(), 7u) << lInfo.mOutput;
    for (size_t i = 0; i < lLines.size(); ++i) {
        EXPECT_EQ(lLines[i].muDlfc, i);
        unsigned luIdentity = unsigned((2 + i) % 3);
        EXPECT_EQ(lLines[i].mRest.rfind("fac=" + std::to_string(luIdentity) + " ", 0), 0u) << lLines[i].mRest;
        EXPECT_NE(lLines[i].mRest.find(" str=700,700,700 "), std::string::npos) << lLines[i].mRest;
        EXPECT_NE(lLines[i].mRest.find(luIdentity == 0 ? "items=*ptr,dlfc,fac_,sdc_,sdci,robm,str0,str1,str2,tist,info"
                                                       : "items=*ptr,dlfc,fac_,sdci,robm,str0,str1,str2,tist,info"),
                  std::string::npos)
            << lLines[i].mRest;
    }
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "units"), 7);
    // Identities 2, 0, 1, 2, 0, 1, 2: two whole super-frames.
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "complete super-frames"), 2);
    EXPECT_EQ(SummaryValue(lInfo.mOutput, "dlfc gaps"), 0);
    EXPECT_NE(lInfo.mOutput.find("D, 20KHz, SDC 4QAM, MSC Hierarchic on I and Q, interleaving Short (400ms)"),
              std::string::npos)
        << lInfo.mOutput;

    // The same seed gives the same recording, byte for byte.
    ASSERT_EQ(RunProgram("mdigen", {"again.mdi", "-n", "7", "--first-identity", "2", "-r", "D", "-o", "5", "-i",
                                    "short", "--msc-mode", "hier-iq", "--sdc-mode", "4qam", "-s", "3", "-b", "700",
                                    "--sdc", "--tist", "--info", "--fec", "--seed", "9"})
                  .miStatus,
              0);
    EXPECT_EQ(lDir.ReadFile("take 1: gen.mdi"), lDir.ReadFile("again.mdi"));

    ProgramRun lJson = RunProgram("mdiinfo", {"--count", "4", "--json", "again.mdi"});
    ASSERT_EQ(lJson.miStatus, 0);
    EXPECT_EQ(lJson.mOutput.rfind("{\"live\":false,\"units\":4,\"superframes\":1,", 0), 0u) << lJson.mOutput;
    EXPECT_EQ(std::count(lJson.mOutput.begin(), lJson.mOutput.end(), '\n'), 1) << "one line for scripts";
}

TEST(ToolCommandLineTest, CopyReencodesARecordingWithFec)
{
    TempDir lDir;
    ASSERT_EQ(RunProgram("mdigen", {"plain.mdi", "-n", "20", "-b", "900"}).miStatus, 0);
    ProgramRun lCopy = RunProgram("dcpcopy", {"plain.mdi", "dcp.file.pft:fec.mdi:20:0?fec=1"});
    ASSERT_EQ(lCopy.miStatus, 0) << lCopy.mErrors;
    EXPECT_NE(lCopy.mOutput.find("record limit reached: 20 units recorded in fec.mdi"), std::string::npos)
        << lCopy.mOutput;
    ProgramRun lPlain = RunProgram("mdiinfo", {"plain.mdi"});
    ProgramRun lFec = RunProgram("mdiinfo", {"fec.mdi"});
    std::vector<UnitLine> lPlainLines = UnitLines(lPlain.mOutput);
    std::vector<UnitLine> lFecLines = UnitLines(lFec.mOutput);
    ASSERT_EQ(lPlainLines.size(), 20u);
    ASSERT_EQ(lFecLines.size(), 20u) << lFec.mOutput;
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(lFecLines[i].muDlfc, lPlainLines[i].muDlfc);
        EXPECT_EQ(lFecLines[i].mRest, lPlainLines[i].mRest);
    }
    // The protected recording carries the Reed-Solomon parity.
    EXPECT_GT(lDir.ReadFile("fec.mdi").size(), lDir.ReadFile("plain.mdi").size() * 5 / 4);

    // A count below the record limit ends the copy first.
    ProgramRun lShort = RunProgram("dcpcopy", {"-n", "5", "plain.mdi", "dcp.file.pft:short.mdi:20:0"});
    ASSERT_EQ(lShort.miStatus, 0) << lShort.mErrors;
    EXPECT_NE(lShort.mOutput.find("dcpcopy: 5 units copied"), std::string::npos) << lShort.mOutput;
    EXPECT_EQ(SummaryValue(RunProgram("mdiinfo", {"short.mdi"}).mOutput, "units"), 5);
}

TEST(ToolCommandLineTest, SignalsStopLiveProgramsCleanly)
{
    TempDir lDir;
    for (int liSignal : {SIGINT, SIGTERM}) {
        int liPort = FreeUdpPort();
        PlayerProcess lInfo;
        ASSERT_TRUE(lInfo.Start(Program("mdiinfo"), {"dcp.udp.pft://127.0.0.1:" + std::to_string(liPort)}));
        ASSERT_TRUE(lInfo.WaitForOutput("Watching", kTimeoutMs)) << lInfo.Errors();
        PlayerProcess lCopy;
        ASSERT_TRUE(lCopy.Start(Program("dcpcopy"), {"dcp.udp.pft://127.0.0.1:" + std::to_string(FreeUdpPort()),
                                                     "dcp.file.pft:live" + std::to_string(liSignal) + ".mdi:100:0"}));
        ASSERT_TRUE(lCopy.WaitForOutput("Copying", kTimeoutMs)) << lCopy.Errors();
        lInfo.Signal(liSignal);
        lCopy.Signal(liSignal);
        // Stopped cleanly, with the summary; but a watch that saw no unit
        // is no success, and a copy of nothing makes no file.
        EXPECT_EQ(lInfo.Wait(kTimeoutMs), 1) << lInfo.Errors();
        EXPECT_NE(lInfo.Output().find("Summary\n  units:                 0\n"), std::string::npos) << lInfo.Output();
        EXPECT_NE(lInfo.Output().find("lost units:"), std::string::npos);
        EXPECT_NE(lInfo.Errors().find("mdiinfo: no unit arrived at dcp.udp.pft://127.0.0.1:"), std::string::npos)
            << lInfo.Errors();
        EXPECT_EQ(lCopy.Wait(kTimeoutMs), 1) << lCopy.Errors();
        EXPECT_NE(lCopy.Errors().find("dcpcopy: no unit arrived at dcp.udp.pft://127.0.0.1:"), std::string::npos)
            << lCopy.Errors();
        EXPECT_FALSE(lDir.Exists("live" + std::to_string(liSignal) + ".mdi"));
    }
}

// A UDP host in any form but plain dotted decimal (or "any" to receive)
// is refused before a socket exists: 127.0.0.010 would go to 127.0.0.8.
// Inside a network namespace of its own, so a fault sends nowhere real.
TEST(ToolCommandLineTest, UdpHostsMustBeDottedDecimal)
{
    TempDir lDir;
    ASSERT_EQ(RunProgram("mdigen", {"r.mdi", "-n", "3"}).miStatus, 0);
    for (const char* lpszHost : {"127.0.0.010", "127.1", "0x7f000001", "2130706433", "127.0.0.1.", "localhost"}) {
        const std::string lUdp = std::string("dcp.udp.pft://") + lpszHost + ":29985";
        const struct {
            const char* mProgram;
            std::vector<std::string> mArguments;
        } kRuns[] = {
            {"dcpcopy", {"-n", "3", "r.mdi", lUdp}},
            {"dcpcopy", {lUdp, "dcp.file.pft:out.mdi:5:0", "-t", "1"}},
            {"mdiinfo", {lUdp, "-t", "1"}},
        };
        for (const auto& lRun : kRuns) {
            SCOPED_TRACE(std::string(lRun.mProgram) + " " + lUdp);
            std::vector<std::string> lArguments = {"-n", Program(lRun.mProgram)};
            lArguments.insert(lArguments.end(), lRun.mArguments.begin(), lRun.mArguments.end());
            PlayerProcess lProcess;
            ASSERT_TRUE(lProcess.Start("/usr/bin/unshare", lArguments));
            lProcess.CloseInput();
            const int liStatus = lProcess.Wait(kTimeoutMs);
            if (lProcess.Errors().find("unshare:") == 0) {
                GTEST_SKIP() << "no private network namespace: " << lProcess.Errors();
            }
            EXPECT_EQ(liStatus, 1) << lProcess.Errors();
            EXPECT_NE(lProcess.Errors().find("the host of '" + lUdp + "' is not an IPv4 address in dotted-decimal form"),
                      std::string::npos)
                << lProcess.Errors();
            EXPECT_EQ(lProcess.Output(), "");
            EXPECT_FALSE(lDir.Exists("out.mdi"));
        }
    }
}

// A tool held in the open of a FIFO whose other end never comes ends at
// the first SIGTERM or SIGINT: nothing has begun that a clean stop would
// have to finish.
TEST(ToolCommandLineTest, ASignalEndsAToolBlockedOpeningAFifo)
{
    TempDir lDir;
    ASSERT_EQ(RunProgram("mdigen", {"r.mdi", "-n", "2"}).miStatus, 0);
    ASSERT_EQ(mkfifo("f", 0600), 0);
    const struct {
        const char* mProgram;
        std::vector<std::string> mArguments;
    } kRuns[] = {
        {"mdigen", {"f", "-n", "2", "--force"}},      // no reader
        {"mdiinfo", {"f"}},                           // no writer
        {"dcpcopy", {"r.mdi", "dcp.file.pft:f:0:0"}}, // no reader
        {"dcpcopy", {"f", "dcp.file.pft:out.mdi:5:0"}}, // no writer
    };
    for (const auto& lRun : kRuns) {
        for (int liSignal : {SIGTERM, SIGINT}) {
            std::string lLine = lRun.mProgram;
            for (const std::string& lArgument : lRun.mArguments)
                lLine += " " + lArgument;
            SCOPED_TRACE(lLine + ", signal " + std::to_string(liSignal));
            PlayerProcess lProcess;
            ASSERT_TRUE(lProcess.Start(Program(lRun.mProgram), lRun.mArguments));
            lProcess.CloseInput();
            // Long enough to be in the open.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_TRUE(lProcess.Running()) << lProcess.Errors();
            lProcess.Signal(liSignal);
            EXPECT_EQ(lProcess.Wait(10000), 128 + liSignal) << lProcess.Errors();
            EXPECT_FALSE(lDir.Exists("out.mdi"));
        }
    }
}
