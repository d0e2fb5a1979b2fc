#include "drmutil/ErrorTrace.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

const char* const TRACE_FILE_NAME = "ERR_SYS.tra";

// One lock for every writer of the trace file, made on first use; a
// function-local static is initialised exactly once even under threads.
// It is never destroyed: tasks may still write while the process exits.
std::mutex& TraceLock()
{
    static std::mutex* const spTraceLock = new std::mutex;
    return *spTraceLock;
}

// Guarded by the trace lock; never destroyed, like the lock.
std::string& TracePath()
{
    static std::string* const spTracePath = new std::string(TRACE_FILE_NAME);
    return *spTracePath;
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
    std::snprintf(lText, sizeof lText, "%s", text != nullptr ? text : "");

    std::lock_guard<std::mutex> lGuard(TraceLock());
    std::FILE* lFile = std::fopen(TracePath().c_str(), "a");
    if (lFile == nullptr) {
        return; // the event is lost without a report
    }
    std::time_t lNow = std::time(nullptr);
    std::tm lLocal {};
    localtime_r(&lNow, &lLocal);
    char lLine[ERROR_TRACE_LINE_SIZE];
    std::size_t lLength = FormatErrorTraceLine(lLine, sizeof lLine, lLocal, lText);
    std::fwrite(lLine, 1, lLength, lFile);
    std::fclose(lFile);
}

void ReportAssertion(const char* condition, const char* file, int line)
{
    char lText[ERROR_TRACE_LINE_SIZE];
    std::snprintf(lText, sizeof lText, "Assertion (%s) in file \"%s\" at line %d", condition != nullptr ? condition : "",
                  file != nullptr ? file : "", line);
    WriteErrorTrace(lText);
}

void SetErrorTraceDirectory(const char* apszDirectory)
{
    const std::string lDirectory = apszDirectory != nullptr ? apszDirectory : "";
    std::lock_guard<std::mutex> lGuard(TraceLock());
    TracePath() = lDirectory.empty() ? std::string(TRACE_FILE_NAME) : lDirectory + "/" + TRACE_FILE_NAME;
}
