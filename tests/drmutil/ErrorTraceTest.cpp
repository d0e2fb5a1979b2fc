#include "drmutil/ErrorTrace.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
            // Every line its own, so none is counted as a repeat.
            for (int i = 0; i < PER_THREAD; ++i) {
                std::string lText = "thread " + std::to_string(t) + " " + std::string(150, char('a' + t)) + " " +
                                    std::to_string(i);
                WriteErrorTrace(lText.c_str());
            }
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
        std::string lExpected(150, char('a' + t));
        lExpected += ' ';
        EXPECT_EQ(lLine.substr(lAt + 11, 151), lExpected);
        ++lPerThread[t];
    }
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(lPerThread[t], PER_THREAD);
}

TEST(ErrorTraceFile, ALineRepeatedWithinASecondIsWrittenOnceAndCounted)
{
    TempDir lDir;
    for (int i = 0; i < 5; ++i)
        ReportAssertion("x == 1", "Here.cpp", 7);
    WriteErrorTrace("other");
    WriteErrorTrace("other");
    WriteErrorTrace("last");
    std::vector<std::string> lLines = Lines(lDir.ReadFile(TRACE));
    ASSERT_EQ(lLines.size(), 5u) << lDir.ReadFile(TRACE);
    for (const std::string& lLine : lLines)
        EXPECT_TRUE(std::regex_match(lLine, LINE_FORMAT)) << lLine;
    auto lText = [&](size_t n) { return lLines[n].substr(lLines[n].find(") ") + 2); };
    EXPECT_EQ(lText(0), "Assertion (x == 1) in file \"Here.cpp\" at line 7");
    EXPECT_EQ(lText(1), "(repeated 4 times)");
    EXPECT_EQ(lText(2), "other");
    EXPECT_EQ(lText(3), "(repeated 1 times)");
    EXPECT_EQ(lText(4), "last");
}

TEST(ErrorTraceFile, ARepeatAfterASecondIsWrittenAgain)
{
    TempDir lDir;
    WriteErrorTrace("again");
    WriteErrorTrace("again");
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    WriteErrorTrace("again");
    std::vector<std::string> lLines = Lines(lDir.ReadFile(TRACE));
    ASSERT_EQ(lLines.size(), 3u) << lDir.ReadFile(TRACE);
    EXPECT_NE(lLines[0].find(") again"), std::string::npos);
    EXPECT_NE(lLines[1].find(") (repeated 1 times)"), std::string::npos);
    EXPECT_NE(lLines[2].find(") again"), std::string::npos);
}

// Past its size limit the file becomes ERR_SYS.tra.1, replacing an older
// one, and a new file starts; no line is lost or cut on the way.
TEST(ErrorTraceFile, AFullFileMovesToTheOldNameAndANewOneStarts)
{
    TempDir lDir;
    {
        FILE* lFile = std::fopen("ERR_SYS.tra.1", "w");
        ASSERT_NE(lFile, nullptr);
        std::fputs("oldest\n", lFile);
        std::fclose(lFile);
    }
    const std::string lPad(200, 'p');
    long lWritten = 0;
    int liLines = 0;
    while (lWritten <= ERROR_TRACE_MAX_BYTES + 1000) {
        const std::string lText = std::to_string(liLines++) + " " + lPad;
        WriteErrorTrace(lText.c_str());
        lWritten += long(lText.size() + std::strlen("(at 01/01/2026, 00:00:00) \n"));
    }
    const std::string lOld = lDir.ReadFile("ERR_SYS.tra.1");
    const std::string lNew = lDir.ReadFile(TRACE);
    EXPECT_LE(long(lOld.size()), ERROR_TRACE_MAX_BYTES);
    EXPECT_GT(long(lOld.size()), ERROR_TRACE_MAX_BYTES - 1000);
    EXPECT_EQ(lOld.find("oldest"), std::string::npos);
    std::vector<std::string> lAll = Lines(lOld);
    std::vector<std::string> lRest = Lines(lNew);
    ASSERT_FALSE(lRest.empty());
    lAll.insert(lAll.end(), lRest.begin(), lRest.end());
    ASSERT_EQ(lAll.size(), size_t(liLines));
    for (int i = 0; i < liLines; ++i)
        ASSERT_EQ(lAll[size_t(i)].substr(lAll[size_t(i)].find(") ") + 2), std::to_string(i) + " " + lPad);
}

// The file stays open between lines, but a file moved or removed under it
// (by hand, or by a log rotation) is not written to any more.
TEST(ErrorTraceFile, AFileMovedAwayIsFollowedByANewOne)
{
    TempDir lDir;
    WriteErrorTrace("first");
    ASSERT_EQ(std::rename(TRACE, "moved.tra"), 0);
    WriteErrorTrace("second");
    ASSERT_EQ(std::remove(TRACE), 0);
    WriteErrorTrace("third");
    EXPECT_EQ(Lines(lDir.ReadFile("moved.tra")).size(), 1u);
    std::vector<std::string> lLines = Lines(lDir.ReadFile(TRACE));
    ASSERT_EQ(lLines.size(), 1u);
    EXPECT_NE(lLines[0].find(") third"), std::string::npos);
}

TEST(ErrorTraceFile, TheDirectoryCanBeChosen)
{
    TempDir lDir;
    ASSERT_EQ(::mkdir("traces", 0700), 0);
    SetErrorTraceDirectory(lDir.File("traces").c_str());
    WriteErrorTrace("elsewhere");
    SetErrorTraceDirectory("");
    WriteErrorTrace("here");
    std::vector<std::string> lThere = Lines(lDir.ReadFile("traces/ERR_SYS.tra"));
    std::vector<std::string> lHere = Lines(lDir.ReadFile(TRACE));
    ASSERT_EQ(lThere.size(), 1u);
    EXPECT_NE(lThere[0].find(") elsewhere"), std::string::npos);
    ASSERT_EQ(lHere.size(), 1u);
    EXPECT_NE(lHere[0].find(") here"), std::string::npos);
}

// A count still pending when the program ends is written on the way out.
TEST(ErrorTraceFile, APendingCountIsWrittenAtExit)
{
    TempDir lDir;
    std::fflush(nullptr);
    const pid_t liChild = fork();
    ASSERT_GE(liChild, 0);
    if (liChild == 0) {
        for (int i = 0; i < 3; ++i)
            WriteErrorTrace("at the end");
        std::exit(0);
    }
    int liStatus = 0;
    ASSERT_EQ(waitpid(liChild, &liStatus, 0), liChild);
    ASSERT_TRUE(WIFEXITED(liStatus));
    std::vector<std::string> lLines = Lines(lDir.ReadFile(TRACE));
    ASSERT_EQ(lLines.size(), 2u);
    EXPECT_NE(lLines[1].find(") (repeated 2 times)"), std::string::npos);
}

namespace {

long FileSize(const char* apszPath)
{
    struct stat lInfo {};
    return ::stat(apszPath, &lInfo) == 0 ? long(lInfo.st_size) : -1;
}

void WriteBytes(const char* apszPath, long alSize)
{
    FILE* lpFile = std::fopen(apszPath, "w");
    ASSERT_NE(lpFile, nullptr);
    const std::string lLine(99, 'o');
    for (long l = 0; l + 100 <= alSize; l += 100)
        std::fprintf(lpFile, "%s\n", lLine.c_str());
    std::fprintf(lpFile, "%s", std::string(size_t(alSize % 100), 'o').c_str());
    std::fclose(lpFile);
    ASSERT_EQ(FileSize(apszPath), alSize);
}

// Whether a child that writes a line and flushes the trace ends within the
// time (it is killed otherwise).
bool WriterEnds(int aiTimeoutMs)
{
    std::fflush(nullptr);
    const pid_t liChild = fork();
    if (liChild == 0) {
        WriteErrorTrace("from the child");
        FlushErrorTrace();
        _exit(0);
    }
    for (int i = 0; i < aiTimeoutMs / 10; ++i) {
        int liStatus = 0;
        if (waitpid(liChild, &liStatus, WNOHANG) == liChild)
            return WIFEXITED(liStatus) && WEXITSTATUS(liStatus) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(liChild, SIGKILL);
    waitpid(liChild, nullptr, 0);
    return false;
}

} // namespace

// The trace is written to a plain file of that name only: a link is not
// followed (as root it would append to any file), a FIFO is not waited on.
TEST(ErrorTraceFile, OnlyAPlainFileIsWrittenNeverThroughALinkOrAFifo)
{
    TempDir lDir;
    {
        FILE* lpFile = std::fopen("target.txt", "w");
        ASSERT_NE(lpFile, nullptr);
        std::fputs("precious\n", lpFile);
        std::fclose(lpFile);
    }
    ASSERT_EQ(symlink("target.txt", TRACE), 0);
    WriteErrorTrace("through a link");
    FlushErrorTrace();
    EXPECT_EQ(lDir.ReadFile("target.txt"), "precious\n");
    ASSERT_EQ(std::remove(TRACE), 0);
    ASSERT_EQ(symlink("made.txt", TRACE), 0);
    WriteErrorTrace("through a dangling link");
    FlushErrorTrace();
    EXPECT_FALSE(lDir.Exists("made.txt"));
    ASSERT_EQ(std::remove(TRACE), 0);

    // A FIFO without a reader, then with one that must get nothing.
    ASSERT_EQ(mkfifo(TRACE, 0600), 0);
    EXPECT_TRUE(WriterEnds(10000)) << "the writer blocked on a FIFO";
    const int liReader = open(TRACE, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(liReader, 0);
    EXPECT_TRUE(WriterEnds(10000));
    char lcByte = 0;
    EXPECT_LE(read(liReader, &lcByte, 1), 0) << "a line went into the FIFO";
    close(liReader);
    ASSERT_EQ(std::remove(TRACE), 0);

    // A plain file after all that is written as ever.
    WriteErrorTrace("plain again");
    EXPECT_NE(lDir.ReadFile(TRACE).find(") plain again\n"), std::string::npos);
}

// The bound holds when the older file cannot be replaced: the full file
// is dropped instead of growing, and what is in the way is left alone.
TEST(ErrorTraceFile, TheSizeBoundHoldsWithADirectoryAtTheOldName)
{
    TempDir lDir;
    ASSERT_EQ(::mkdir("ERR_SYS.tra.1", 0700), 0);
    {
        FILE* lpFile = std::fopen("ERR_SYS.tra.1/kept", "w");
        ASSERT_NE(lpFile, nullptr);
        std::fclose(lpFile);
    }
    WriteBytes(TRACE, ERROR_TRACE_MAX_BYTES - 500);
    const std::string lPad(200, 'p');
    for (int i = 0; i < 10; ++i) {
        WriteErrorTrace((std::to_string(i) + " " + lPad).c_str());
        EXPECT_LE(FileSize(TRACE), ERROR_TRACE_MAX_BYTES) << "line " << i;
    }
    EXPECT_TRUE(lDir.Exists("ERR_SYS.tra.1/kept"));
    const std::vector<std::string> lLines = Lines(lDir.ReadFile(TRACE));
    ASSERT_FALSE(lLines.empty());
    EXPECT_EQ(lLines.back().substr(lLines.back().find(") ") + 2), "9 " + lPad);
}

// A count of repeats stays in the file of the line it counts: a new file
// never begins with an orphan "(repeated N times)".
TEST(ErrorTraceFile, ARepeatCountNeverStartsANewFile)
{
    const long lLine = long(std::strlen("(at 01/01/2026, 00:00:00) X\n"));
    for (long lSpare : {0L, 1L, 10L, 30L, 50L, 63L, 64L, 100L}) {
        SCOPED_TRACE(lSpare);
        TempDir lDir;
        WriteBytes(TRACE, ERROR_TRACE_MAX_BYTES - lLine - lSpare);
        WriteErrorTrace("X");
        WriteErrorTrace("X");
        WriteErrorTrace("Y");
        EXPECT_LE(FileSize(TRACE), ERROR_TRACE_MAX_BYTES);
        EXPECT_LE(FileSize("ERR_SYS.tra.1"), ERROR_TRACE_MAX_BYTES);
        for (const char* lpszFile : {TRACE, "ERR_SYS.tra.1"}) {
            const std::vector<std::string> lLines = Lines(lDir.ReadFile(lpszFile));
            for (size_t i = 0; i < lLines.size(); ++i) {
                if (lLines[i].find(") (repeated ") == std::string::npos)
                    continue;
                ASSERT_GT(i, 0u) << lpszFile << " begins with a count";
                EXPECT_NE(lLines[i - 1].find(") X"), std::string::npos) << lpszFile;
            }
        }
        std::string lBoth = lDir.ReadFile("ERR_SYS.tra.1") + lDir.ReadFile(TRACE);
        EXPECT_NE(lBoth.find(") X\n"), std::string::npos);
        EXPECT_NE(lBoth.find(") (repeated 1 times)\n"), std::string::npos);
        EXPECT_NE(lBoth.find(") Y\n"), std::string::npos);
    }
}
