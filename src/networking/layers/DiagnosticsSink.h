#pragma once

#include <cstddef>

#include "drmutil/ErrorTrace.h"

// Where a stack puts what it has to say: console messages (texts the
// console has always shown, most of them for someone watching the task
// run) and error trace lines. Whoever builds a stack gives it one; every
// object holds it as a view, so the sink outlives them all.
class DiagnosticsSink {
public:
    virtual ~DiagnosticsSink() = default;

    // The text as it stands, line end included where the message has one.
    // abFlush: out at once rather than when the stream flushes.
    virtual void Console(const char* apszText, bool abFlush) = 0;
    // One event of the error trace, without timestamp or line end.
    virtual void Trace(const char* apszText) = 0;

    // A console message formatted as printf does, put out at once.
    __attribute__((format(printf, 2, 3))) void Say(const char* apszFormat, ...);
    // The trace line of a failed consistency check.
    void Assertion(const char* apszCondition, const char* apszFile, int aiLine);
};

// Console messages on standard output, trace lines in "ERR_SYS.tra": what
// the framework writes when nobody gives it a sink. One for the process.
DiagnosticsSink& StandardDiagnostics();

// The trace as the standard sink writes it; the console messages dropped.
// For a stack whose messages would only repeat another's.
DiagnosticsSink& TraceOnlyDiagnostics();

// DCP_ASSERT through a given sink.
#define DCP_ASSERT_TO(sink, cond)                                                                \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            (sink).Assertion(#cond, ::errortrace_detail::BaseName(__FILE__), __LINE__);          \
        }                                                                                        \
    } while (0)
