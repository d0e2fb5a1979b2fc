#include "support/CapturingSink.h"

void CapturingSink::Console(const char* apszText, bool abFlush)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    cConsole.push_back({apszText, abFlush});
}

void CapturingSink::Trace(const char* apszText)
{
    std::lock_guard<std::mutex> lGuard(cLock);
    cTrace.emplace_back(apszText);
}

std::string CapturingSink::ConsoleText() const
{
    std::lock_guard<std::mutex> lGuard(cLock);
    std::string lText;
    for (const Line& lLine : cConsole) {
        lText += lLine.text;
    }
    return lText;
}

std::vector<CapturingSink::Line> CapturingSink::ConsoleLines() const
{
    std::lock_guard<std::mutex> lGuard(cLock);
    return cConsole;
}

std::vector<std::string> CapturingSink::TraceLines() const
{
    std::lock_guard<std::mutex> lGuard(cLock);
    return cTrace;
}
