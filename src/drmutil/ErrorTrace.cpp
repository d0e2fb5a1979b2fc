#include "drmutil/ErrorTrace.h"

#include "host/Clock.h"
#include "host/FileSystem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const TRACE_FILE_NAME = "ERR_SYS.tra";
const char* const OLD_TRACE_SUFFIX = ".1";
// A line repeated within this time of its first writing is counted.
constexpr uint64_t REPEAT_WINDOW_MICROS = 1000000;
// A file that cannot be opened is tried again after this long, so a flood
// of events does not try on every one.
constexpr uint64_t REOPEN_PAUSE_MICROS = 1000000;
// The longest "(repeated N times)" line.
constexpr long COUNT_LINE_SIZE = 64;

// Everything the writers share, under one lock. Made on first use and
// never destroyed: tasks may still write while the process exits.
struct Trace {
    std::mutex mLock;
    std::string mPath = TRACE_FILE_NAME;
    std::FILE* mpFile = nullptr;
    long mlSize = 0;
    bool mbOpenFailed = false;
    uint64_t miuFailedAtMicros = 0;
    // The last text written, when its window began, and how many times it
    // came again within it.
    bool mbHaveLast = false;
    char mszLast[ERROR_TRACE_LINE_SIZE] = {};
    uint64_t miuWindowMicros = 0;
    uint64_t miuRepeats = 0;
};

void FlushAtExit();

Trace& TheTrace()
{
    static Trace* const spTrace = [] {
        auto* lpTrace = new Trace;
        // The programs end through quick_exit as well as exit.
        std::atexit(&FlushAtExit);
        std::at_quick_exit(&FlushAtExit);
        return lpTrace;
    }();
    return *spTrace;
}

void Close(Trace& aTrace)
{
    if (aTrace.mpFile != nullptr) {
        std::fclose(aTrace.mpFile);
        aTrace.mpFile = nullptr;
    }
}

// A plain file only, never through a link (the trace would append to
// whatever it names, as root any file) and never waiting (a FIFO without a
// reader would hold the program at its exit).
std::FILE* OpenAppending(const std::string& aPath)
{
    const int liFd = open(aPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (liFd < 0)
        return nullptr;
    struct stat lInfo {};
    std::FILE* lpFile = nullptr;
    if (fstat(liFd, &lInfo) == 0 && S_ISREG(lInfo.st_mode))
        lpFile = fdopen(liFd, "a");
    if (lpFile == nullptr)
        close(liFd);
    return lpFile;
}

// The file for the next line, opened (again) when the one open no longer
// is the file its name leads to.
bool Open(Trace& aTrace)
{
    if (aTrace.mpFile != nullptr && !FileSystem::NamesOpenFile(aTrace.mPath.c_str(), aTrace.mpFile))
        Close(aTrace);
    if (aTrace.mpFile != nullptr)
        return true;
    const uint64_t liuNow = Clock::MonotonicMicros();
    if (aTrace.mbOpenFailed && liuNow - aTrace.miuFailedAtMicros < REOPEN_PAUSE_MICROS)
        return false;
    aTrace.mpFile = OpenAppending(aTrace.mPath);
    if (aTrace.mpFile == nullptr) {
        aTrace.mbOpenFailed = true;
        aTrace.miuFailedAtMicros = liuNow;
        return false;
    }
    aTrace.mbOpenFailed = false;
    std::fseek(aTrace.mpFile, 0, SEEK_END);
    aTrace.mlSize = std::ftell(aTrace.mpFile);
    if (aTrace.mlSize < 0)
        aTrace.mlSize = 0;
    return true;
}

// Writes one timestamped line; the event is lost when the file cannot be
// had. An ordinary line leaves room for the count of its repeats, so that
// the count never starts a new file without the line it counts.
void WriteLine(Trace& aTrace, const char* apszText, bool abCount = false)
{
    if (!Open(aTrace))
        return;
    std::time_t lNow = std::time(nullptr);
    std::tm lLocal {};
    localtime_r(&lNow, &lLocal);
    char lLine[ERROR_TRACE_LINE_SIZE];
    const std::size_t lLength = FormatErrorTraceLine(lLine, sizeof lLine, lLocal, apszText);
    const long lReserve = abCount ? 0 : COUNT_LINE_SIZE;
    if (aTrace.mlSize + long(lLength) + lReserve > ERROR_TRACE_MAX_BYTES) {
        // The full file is kept as the older one; a new one starts. When
        // it cannot be kept (a directory in the way), it is dropped rather
        // than let grow.
        Close(aTrace);
        const std::string lOld = aTrace.mPath + OLD_TRACE_SUFFIX;
        if (std::rename(aTrace.mPath.c_str(), lOld.c_str()) != 0)
            unlink(aTrace.mPath.c_str());
        if (!Open(aTrace))
            return;
        if (aTrace.mlSize + long(lLength) + lReserve > ERROR_TRACE_MAX_BYTES)
            return; // still full: not ours to empty
    }
    std::fwrite(lLine, 1, lLength, aTrace.mpFile);
    // In the file at once: a process killed next loses nothing written.
    std::fflush(aTrace.mpFile);
    aTrace.mlSize += long(lLength);
}

void WritePendingRepeats(Trace& aTrace)
{
    if (aTrace.miuRepeats == 0)
        return;
    char lszText[64];
    std::snprintf(lszText, sizeof lszText, "(repeated %llu times)", static_cast<unsigned long long>(aTrace.miuRepeats));
    aTrace.miuRepeats = 0;
    WriteLine(aTrace, lszText, true);
}

void FlushLocked(Trace& aTrace)
{
    WritePendingRepeats(aTrace);
    aTrace.mbHaveLast = false;
    aTrace.mbOpenFailed = false;
    Close(aTrace);
}

void FlushAtExit()
{
    Trace& lTrace = TheTrace();
    std::lock_guard<std::mutex> lGuard(lTrace.mLock);
    FlushLocked(lTrace);
}

} // namespace

std::size_t FormatErrorTraceLine(char* aBuffer, std::size_t aSize, const std::tm& aTime, const char* aText)
{
    if (aBuffer == nullptr || aSize == 0) {
        return 0;
    }
    if (aText == nullptr) {
        aText = "";
    }
    int lPrefix = std::snprintf(aBuffer, aSize, "(at %.2d/%.2d/%.4d, %.2d:%.2d:%.2d) ", aTime.tm_mday,
                                aTime.tm_mon + 1, aTime.tm_year + 1900, aTime.tm_hour, aTime.tm_min, aTime.tm_sec);
    if (lPrefix < 0) {
        aBuffer[0] = '\0';
        return 0;
    }
    std::size_t lUsed = static_cast<std::size_t>(lPrefix);
    if (lUsed + 2 > aSize) {
        // Not even room for the newline after the prefix: a degenerate buffer.
        lUsed = aSize >= 2 ? aSize - 2 : 0;
    }
    // Keep room for "\n" and the terminator; the text takes what is left.
    std::size_t lRoom = aSize - lUsed - 2;
    std::size_t lTextLength = std::strlen(aText);
    if (lTextLength > lRoom) {
        lTextLength = lRoom;
    }
    std::memcpy(aBuffer + lUsed, aText, lTextLength);
    lUsed += lTextLength;
    if (aSize >= 2) {
        aBuffer[lUsed++] = '\n';
    }
    aBuffer[lUsed] = '\0';
    return lUsed;
}

void WriteErrorTrace(const char* text)
{
    // The event text is bounded like the line is.
    char lText[ERROR_TRACE_LINE_SIZE];
    const char* lpszText = text != nullptr ? text : "";
    const std::size_t lLength = strnlen(lpszText, sizeof lText - 1);
    std::memcpy(lText, lpszText, lLength);
    lText[lLength] = '\0';

    Trace& lTrace = TheTrace();
    std::lock_guard<std::mutex> lGuard(lTrace.mLock);
    const uint64_t liuNow = Clock::MonotonicMicros();
    if (lTrace.mbHaveLast && liuNow - lTrace.miuWindowMicros < REPEAT_WINDOW_MICROS &&
        std::strcmp(lText, lTrace.mszLast) == 0) {
        ++lTrace.miuRepeats;
        return;
    }
    WritePendingRepeats(lTrace);
    std::memcpy(lTrace.mszLast, lText, lLength + 1);
    lTrace.mbHaveLast = true;
    lTrace.miuWindowMicros = liuNow;
    WriteLine(lTrace, lText);
}

std::size_t FormatAssertionText(char* aBuffer, std::size_t aSize, const char* condition, const char* file, int line)
{
    if (aBuffer == nullptr || aSize == 0) {
        return 0;
    }
    // Put together by hand: a check that fails at a high rate must cost
    // little more than the compare that finds it repeated.
    std::size_t lUsed = 0;
    auto lAppend = [&](const char* apszPart) {
        const std::size_t lLength = strnlen(apszPart, aSize - 1 - lUsed);
        std::memcpy(aBuffer + lUsed, apszPart, lLength);
        lUsed += lLength;
    };
    char lszLine[16];
    std::snprintf(lszLine, sizeof lszLine, "%d", line);
    lAppend("Assertion (");
    lAppend(condition != nullptr ? condition : "");
    lAppend(") in file \"");
    lAppend(file != nullptr ? file : "");
    lAppend("\" at line ");
    lAppend(lszLine);
    aBuffer[lUsed] = '\0';
    return lUsed;
}

void ReportAssertion(const char* condition, const char* file, int line)
{
    char lText[ERROR_TRACE_LINE_SIZE];
    FormatAssertionText(lText, sizeof lText, condition, file, line);
    WriteErrorTrace(lText);
}

void SetErrorTraceDirectory(const char* apszDirectory)
{
    Trace& lTrace = TheTrace();
    std::lock_guard<std::mutex> lGuard(lTrace.mLock);
    FlushLocked(lTrace);
    const std::string lDirectory = apszDirectory != nullptr ? apszDirectory : "";
    lTrace.mPath = lDirectory.empty() ? std::string(TRACE_FILE_NAME) : lDirectory + "/" + TRACE_FILE_NAME;
}

void FlushErrorTrace()
{
    Trace& lTrace = TheTrace();
    std::lock_guard<std::mutex> lGuard(lTrace.mLock);
    FlushLocked(lTrace);
}
