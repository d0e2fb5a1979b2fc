#include "drmutil/ErrorTrace.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const TRACE = "ERR_SYS.tra";
const std::regex LINE_FORMAT(R"(\(at \d\d/\d\d/\d\d\d\d, \d\d:\d\d:\d\d\) .*)");

std::vector<std::string> Lines(const std::string& aContent)
{
    std::vector<std::string> lLines;
    std::istringstream lIn(aContent);
    std::string lLine;
    while (std::getline(lIn, lLine))
        lLines.push_back(lLine);
    return lLines;
}

std::tm LocalTime(int aDay, int aMonth, int aYear, int aHour, int aMinute, int aSecond)
{
    std::tm lTime {};
    lTime.tm_mday = aDay;
    lTime.tm_mon = aMonth - 1;
    lTime.tm_year = aYear - 1900;
    lTime.tm_hour = aHour;
    lTime.tm_min = aMinute;
    lTime.tm_sec = aSecond;
    return lTime;
}

} // namespace

TEST(ErrorTraceFormat, FieldsAreZeroPadded)
{
    struct Case {
        std::tm time;
        const char* text;
        const char* line;
    } lCases[] = {
        {LocalTime(5, 3, 2026, 14, 7, 7), "event", "(at 05/03/2026, 14:07:07) event\n"},
        {LocalTime(31, 12, 1999, 23, 59, 59), "x", "(at 31/12/1999, 23:59:59) x\n"},
        {LocalTime(1, 1, 2030, 0, 0, 0), "", "(at 01/01/2030, 00:00:00) \n"},
    };
    for (const Case& c : lCases) {
        char lLine[ERROR_TRACE_LINE_SIZE];
        std::size_t lLength = FormatErrorTraceLine(lLine, sizeof lLine, c.time, c.text);
        EXPECT_STREQ(lLine, c.line);
        EXPECT_EQ(lLength, std::strlen(c.line));
    }
}

TEST(ErrorTraceFormat, LongTextIsCutToTheLineAndKeepsItsNewline)
{
    const std::tm lTime = LocalTime(5, 3, 2026, 14, 7, 7);
    const std::size_t lPrefix = std::strlen("(at 05/03/2026, 14:07:07) ");
    // 299 characters fit the buffer: prefix, text and the newline.
    const std::size_t lRoom = ERROR_TRACE_LINE_SIZE - 1 - lPrefix - 1;
    for (std::size_t lTextLength : {lRoom - 1, lRoom, lRoom + 1, std::size_t(1000)}) {
        std::string lText(lTextLength, 'a');
        lText.back() = 'z';
        // Guard bytes after the buffer catch an overrun.
        char lLine[ERROR_TRACE_LINE_SIZE + 8];
        std::memset(lLine, '#', sizeof lLine);
        std::size_t lLength = FormatErrorTraceLine(lLine, ERROR_TRACE_LINE_SIZE, lTime, lText.c_str());
        EXPECT_LE(lLength, ERROR_TRACE_LINE_SIZE - 1);
        EXPECT_EQ(lLine[lLength], '\0');
        EXPECT_EQ(lLine[lLength - 1], '\n');
        EXPECT_EQ(std::string(lLine + ERROR_TRACE_LINE_SIZE, 8), std::string(8, '#'));
        std::string lWritten(lLine + lPrefix, lLength - lPrefix - 1);
        EXPECT_EQ(lWritten, lText.substr(0, std::min(lTextLength, lRoom))) << lTextLength;
    }
}

TEST(ErrorTraceFile, EachCallAppendsOneWholeLine)
{
    TempDir lDir;
    WriteErrorTrace("first");
    WriteErrorTrace("second");
    std::vector<std::string> lLines = Lines(lDir.ReadFile(TRACE));
    ASSERT_EQ(lLines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lLines[0], LINE_FORMAT)) << lLines[0];
    EXPECT_NE(lLines[0].find(") first"), std::string::npos);
    EXPECT_NE(lLines[1].find(") second"), std::string::npos);
    EXPECT_EQ(lDir.ReadFile(TRACE).back(), '\n');
}

TEST(ErrorTraceFile, ExistingContentIsKept)
{
    TempDir lDir;
    {
        FILE* lFile = std::fopen(TRACE, "w");
        ASSERT_NE(lFile, nullptr);
        std::fputs("old line\n", lFile);
        std::fclose(lFile);
    }
    WriteErrorTrace("new");
    std::vector<std::string> lLines = Lines(lDir.ReadFile(TRACE));
    ASSERT_EQ(lLines.size(), 2u);
    EXPECT_EQ(lLines[0], "old line");
}

TEST(ErrorTraceFile, LongTextIsCutInTheFile)
{
    TempDir lDir;
    std::string lCondition(500, 'c');
    std::string lFile(400, 'f');
    ReportAssertion(lCondition.c_str(), lFile.c_str(), 12);
    std::string lContent = lDir.ReadFile(TRACE);
    std::vector<std::string> lLines = Lines(lContent);
    ASSERT_EQ(lLines.size(), 1u);
    EXPECT_LE(lContent.size(), ERROR_TRACE_LINE_SIZE - 1);
    EXPECT_NE(lLines[0].find(") Assertion (ccc"), std::string::npos);
}

TEST(ErrorTraceFile, UnwritableTraceLosesTheLineSilently)
{
    // Checked by what the file system refuses, not by permissions, so the
    // test holds when run as root too.
    struct Case {
        const char* name;
        void (*prepare)(TempDir&);
    } lCases[] = {
        {"trace name is a directory", [](TempDir&) { ASSERT_EQ(::mkdir(TRACE, 0700), 0); }},
        {"current directory removed", [](TempDir& aDir) { ASSERT_EQ(::rmdir(aDir.Path().c_str()), 0); }},
    };
    for (const Case& c : lCases) {
        SCOPED_TRACE(c.name);
        TempDir lDir;
        c.prepare(lDir);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        WriteErrorTrace("lost");
        DCP_ASSERT(1 == 2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        struct stat lInfo {};
        bool lIsFile = ::stat(TRACE, &lInfo) == 0 && S_ISREG(lInfo.st_mode);
        EXPECT_FALSE(lIsFile);
    }
}

TEST(Assertion, FailedCheckWritesOneLineAndCarriesOn)
{
    TempDir lDir;
    int liValue = 1;
    bool lbAfter = false;
    testing::internal::CaptureStdout();
    DCP_ASSERT(liValue == 2); const int liLine = __LINE__;
    lbAfter = true;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(lbAfter);

    std::vector<std::string> lLines = Lines(lDir.ReadFile(TRACE));
    ASSERT_EQ(lLines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lLines[0], LINE_FORMAT)) << lLines[0];
    std::string lExpected =
        ") Assertion (liValue == 2) in file \"ErrorTraceTest.cpp\" at line " + std::to_string(liLine);
    EXPECT_EQ(lLines[0].substr(lLines[0].find(')')), lExpected);
}

TEST(Assertion, HoldingCheckWritesNothing)
{
    TempDir lDir;
    DCP_ASSERT(2 + 2 == 4);
    EXPECT_FALSE(lDir.Exists(TRACE));
}

TEST(Assertion, ConditionIsEvaluatedOnce)
{
    TempDir lDir;
    int liCalls = 0;
    DCP_ASSERT(++liCalls == 0);
    EXPECT_EQ(liCalls, 1);
}

TEST(Assertion, ReportFormatsTheGivenTexts)
{
    TempDir lDir;
    ReportAssertion("ciSemaphore!=0", "PacketFifo.cpp", 57);
    std::vector<std::string> lLines = Lines(lDir.ReadFile(TRACE));
    ASSERT_EQ(lLines.size(), 1u);
    EXPECT_EQ(lLines[0].substr(lLines[0].find(')')),
              ") Assertion (ciSemaphore!=0) in file \"PacketFifo.cpp\" at line 57");
}

TEST(ErrorTraceFile, LinesFromManyThreadsNeverMix)
{
    TempDir lDir;
    const int THREADS = 8;
    const int PER_THREAD = 40;
    std::vector<std::thread> lThreads;
    for (int t = 0; t < THREADS; ++t) {
        lThreads.emplace_back([t] {
            std::string lText = "thread " + std::to_string(t) + " " + std::string(150, char('a' + t));
            for (int i = 0; i < PER_THREAD; ++i)
                WriteErrorTrace(lText.c_str());
        });
    }
    for (std::thread& lThread : lThreads)
        lThread.join();

    std::vector<std::string> lLines = Lines(lDir.ReadFile(TRACE));
    ASSERT_EQ(lLines.size(), std::size_t(THREADS * PER_THREAD));
    std::vector<int> lPerThread(THREADS, 0);
    for (const std::string& lLine : lLines) {
        ASSERT_TRUE(std::regex_match(lLine, LINE_FORMAT)) << lLine;
        std::size_t lAt = lLine.find(") thread ");
        ASSERT_NE(lAt, std::string::npos) << lLine;
        int t = lLine[lAt + 9] - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, THREADS);
        EXPECT_EQ(lLine.substr(lAt + 11), std::string(150, char('a' + t)));
        ++lPerThread[t];
    }
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(lPerThread[t], PER_THREAD);
}
