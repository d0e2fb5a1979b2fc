#include "media/cli/ToolOutput.h"

#include "drmutil/Resolve.h"
#include "host/LeakCheck.h"
#include "networking/layers/DiagnosticsSink.h"

#include <atomic>
#include <cstdlib>

namespace {

// The framework's console messages on standard error (verbose) or
// nowhere; its trace lines where the standard sink writes them.
class ToolSink : public DiagnosticsSink {
public:
    void Console(const char* apszText, bool abFlush) override
    {
        if (!cbVerbose.load()) {
            return;
        }
        std::fputs(apszText, stderr);
        if (abFlush) {
            std::fflush(stderr);
        }
    }
    void Trace(const char* apszText) override { StandardDiagnostics().Trace(apszText); }

    std::atomic<bool> cbVerbose{false};
};

ToolSink* spSink = nullptr;

} // namespace

void ToolOutput::Begin(bool abVerbose)
{
    if (spSink != nullptr) {
        return;
    }
    // Line buffered, so a watcher reading the tool's pipe sees each line as
    // it is made. Nothing has been written to it yet.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Never destroyed: stacks may still report while the process exits.
    spSink = new ToolSink;
    spSink->cbVerbose = abVerbose;
    // The reachability probe's progress lines go with the framework's.
    Resolve::SetProgressStream(abVerbose ? stderr : nullptr);
}

std::FILE* ToolOutput::Out()
{
    return stdout;
}

DiagnosticsSink& ToolOutput::Diagnostics()
{
    return spSink != nullptr ? static_cast<DiagnosticsSink&>(*spSink) : StandardDiagnostics();
}

void ToolOutput::Exit(int aiStatus)
{
    std::fflush(stdout);
    std::fflush(stderr);
    LeakCheck::BeforeQuickExit();
    std::quick_exit(aiStatus);
}
