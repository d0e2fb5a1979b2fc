#pragma once

#include <cstddef>
#include <ctime>

// Internal faults go to "ERR_SYS.tra" in the current directory, one
// timestamped line per event. The file is opened and closed per line so a
// killed process never loses a written line.

// Room for the event text and for the finished line, terminator included.
constexpr std::size_t ERROR_TRACE_LINE_SIZE = 300;

// Appends "(at DD/MM/YYYY, hh:mm:ss) <text>\n" to "ERR_SYS.tra". A text too
// long for the line is cut. If the file cannot be opened the line is lost.
void WriteErrorTrace(const char* text);

// Writes "Assertion (<condition>) in file \"<file>\" at line <line>".
void ReportAssertion(const char* condition, const char* file, int line);

// The directory the trace is written in; empty (the default) is the
// current directory. The next line goes to the file in the new place.
void SetErrorTraceDirectory(const char* apszDirectory);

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

