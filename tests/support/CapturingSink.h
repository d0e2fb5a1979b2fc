#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "networking/layers/DiagnosticsSink.h"

// Keeps what a stack says instead of writing it anywhere. Any thread.
class CapturingSink : public DiagnosticsSink {
public:
    struct Line {
        std::string text;
        bool flushed;
    };

    void Console(const char* apszText, bool abFlush) override;
    void Trace(const char* apszText) override;

    // The console messages put together, in order.
    std::string ConsoleText() const;
    std::vector<Line> ConsoleLines() const;
    std::vector<std::string> TraceLines() const;

private:
    mutable std::mutex cLock;
    std::vector<Line> cConsole;
    std::vector<std::string> cTrace;
};
