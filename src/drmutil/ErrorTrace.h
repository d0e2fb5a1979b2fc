#pragma once

#include <cstddef>
#include <ctime>

// Internal faults go to "ERR_SYS.tra", one timestamped line per event. The
// file stays open and every line is flushed as it is written, so a killed
// process loses no written line. The file is bounded: a line repeated
// within a second of its first writing is written once and then counted
// ("(repeated N times)" follows it), and a file that would grow past
// ERROR_TRACE_MAX_BYTES is renamed to "ERR_SYS.tra.1" (replacing an older
// one) and a new one started.

// Room for the event text and for the finished line, terminator included.
constexpr std::size_t ERROR_TRACE_LINE_SIZE = 300;
constexpr long ERROR_TRACE_MAX_BYTES = 10L * 1024 * 1024;

// Appends "(at DD/MM/YYYY, hh:mm:ss) <text>\n" to "ERR_SYS.tra". A text too
// long for the line is cut. If the file cannot be opened the line is lost.
void WriteErrorTrace(const char* text);

// Writes "Assertion (<condition>) in file \"<file>\" at line <line>".
void ReportAssertion(const char* condition, const char* file, int line);

// The text ReportAssertion writes, into aBuffer (at most aSize bytes,
// always terminated). Returns its length.
std::size_t FormatAssertionText(char* aBuffer, std::size_t aSize, const char* condition, const char* file, int line);

// The directory the trace is written in; empty (the default) is the
// current directory. The file open now is closed; the next line opens the
// file in the new place.
void SetErrorTraceDirectory(const char* apszDirectory);

// Writes what is pending (the count of a repeated line) and closes the
// file; the next line opens it again. Done at exit as well.
void FlushErrorTrace();

// Formats one trace line for the given local time into aBuffer (at most
// aSize bytes, always terminated, newline kept even when the text is cut).
// Returns the length written, without the terminator.
std::size_t FormatErrorTraceLine(char* aBuffer, std::size_t aSize, const std::tm& aTime, const char* aText);

namespace errortrace_detail {
// Base name of a path known at compile time, so the trace names the file
// as it is called, not the build's path to it.
constexpr const char* BaseName(const char* aPath)
{
    const char* lBase = aPath;
    for (const char* p = aPath; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            lBase = p + 1;
        }
    }
    return lBase;
}
} // namespace errortrace_detail

// Consistency check: never compiled out, never aborts. The code after a
// failed check runs on.
#define DCP_ASSERT(cond)                                                                         \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            ::ReportAssertion(#cond, ::errortrace_detail::BaseName(__FILE__), __LINE__);         \
        }                                                                                        \
    } while (0)
