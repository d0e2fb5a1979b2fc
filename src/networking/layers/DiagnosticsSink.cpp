#include "networking/layers/DiagnosticsSink.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

class StandardSink : public DiagnosticsSink {
public:
    void Console(const char* apszText, bool abFlush) override
    {
        std::fputs(apszText, stdout);
        if (abFlush) {
            std::fflush(stdout);
        }
    }
    void Trace(const char* apszText) override { WriteErrorTrace(apszText); }
};

class TraceOnlySink : public DiagnosticsSink {
public:
    void Console(const char* /*apszText*/, bool /*abFlush*/) override {}
    void Trace(const char* apszText) override { WriteErrorTrace(apszText); }
};

} // namespace

void DiagnosticsSink::Say(const char* apszFormat, ...)
{
    char lszText[256];
    va_list lArguments;
    va_start(lArguments, apszFormat);
    const int liLength = std::vsnprintf(lszText, sizeof lszText, apszFormat, lArguments);
    va_end(lArguments);
    if (liLength < 0) {
        return;
    }
    if (static_cast<std::size_t>(liLength) < sizeof lszText) {
        Console(lszText, true);
        return;
    }
    // Longer than any message of ours: formatted again into room enough.
    std::string lLong(static_cast<std::size_t>(liLength) + 1, '\0');
    va_start(lArguments, apszFormat);
    std::vsnprintf(lLong.data(), lLong.size(), apszFormat, lArguments);
    va_end(lArguments);
    Console(lLong.c_str(), true);
}

void DiagnosticsSink::Assertion(const char* apszCondition, const char* apszFile, int aiLine)
{
    char lszText[ERROR_TRACE_LINE_SIZE];
    FormatAssertionText(lszText, sizeof lszText, apszCondition, apszFile, aiLine);
    Trace(lszText);
}

DiagnosticsSink& StandardDiagnostics()
{
    // Never destroyed: tasks may still report while the process exits.
    static StandardSink* const spSink = new StandardSink;
    return *spSink;
}

DiagnosticsSink& TraceOnlyDiagnostics()
{
    static TraceOnlySink* const spSink = new TraceOnlySink;
    return *spSink;
}
