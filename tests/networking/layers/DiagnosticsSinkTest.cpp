#include "networking/layers/DiagnosticsSink.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"

namespace {

// The trace line without its timestamp.
std::string TraceText(const std::string& aLine)
{
    const size_t liEnd = aLine.find(") ");
    return liEnd == std::string::npos ? aLine : aLine.substr(liEnd + 2);
}

// The standard sink writes what the framework wrote before there was one:
// its console texts on standard output exactly as given or formatted, and
// its trace lines, failed checks included, as ReportAssertion writes them.
TEST(DiagnosticsSinkTest, TheStandardSinkWritesTheConsoleAndTheTraceAsBefore)
{
    TempDir lDir;
    DiagnosticsSink& lSink = StandardDiagnostics();
    const std::string lLong(300, 'x'); // past the formatting buffer
    testing::internal::CaptureStdout();
    lSink.Console("TIME_OUT on ciSemaphore->obtain\n", false);
    lSink.Console("\n\tUnable to open MDI file\n", true);
    lSink.Say("receive from socket failed. Error: %d", 90);
    lSink.Say("DCPInterface::body  Error %d\n", 11);
    lSink.Say("%s|%ld", lLong.c_str(), -3L);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "TIME_OUT on ciSemaphore->obtain\n\n\tUnable to open MDI file\n"
              "receive from socket failed. Error: 90DCPInterface::body  Error 11\n" +
                  lLong + "|-3");

    lSink.Trace("send to socket failed. Error: 111");
    lSink.Assertion("liuRes == SUCCESSFUL", "StackBuilder.cpp", 17);
    ReportAssertion("liuRes == SUCCESSFUL", "StackBuilder.cpp", 18);
    const std::string lTrace = lDir.ReadFile("ERR_SYS.tra");
    std::vector<std::string> lLines;
    for (size_t liStart = 0; liStart < lTrace.size();) {
        const size_t liEnd = lTrace.find('\n', liStart);
        ASSERT_NE(liEnd, std::string::npos) << lTrace;
        lLines.push_back(TraceText(lTrace.substr(liStart, liEnd - liStart)));
        liStart = liEnd + 1;
    }
    const std::vector<std::string> kExpected = {
        "send to socket failed. Error: 111",
        "Assertion (liuRes == SUCCESSFUL) in file \"StackBuilder.cpp\" at line 17",
        "Assertion (liuRes == SUCCESSFUL) in file \"StackBuilder.cpp\" at line 18",
    };
    EXPECT_EQ(lLines, kExpected);
}

TEST(DiagnosticsSinkTest, TheTraceOnlySinkDropsTheConsoleAndKeepsTheTrace)
{
    TempDir lDir;
    DiagnosticsSink& lSink = TraceOnlyDiagnostics();
    testing::internal::CaptureStdout();
    lSink.Console("not registered\n", true);
    lSink.Say("MDI File is too short (%d).\n", 0);
    lSink.Assertion("0", "AFLayer.cpp", 157);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(TraceText(lDir.ReadFile("ERR_SYS.tra")), "Assertion (0) in file \"AFLayer.cpp\" at line 157\n");
}

} // namespace
