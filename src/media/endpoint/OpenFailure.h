#pragma once

#include "networking/layers/DiagnosticsSink.h"

#include <atomic>
#include <string>

// Why a DCP address could not be opened, in words an operator can act on.
// The stacks report a failed socket call only as a console message
// ("connecting socket failed. Error: 98"); an OpenFailure given to a stack
// as its sink passes every message on to the sink it wraps and keeps the
// system's error number of the last such message.
class OpenFailure : public DiagnosticsSink {
public:
    // aNext (a view) takes every message.
    explicit OpenFailure(DiagnosticsSink& aNext) : cNext(&aNext) {}

    void Console(const char* apszText, bool abFlush) override;
    void Trace(const char* apszText) override { cNext->Trace(apszText); }

    // The error number of the last message that gave one; 0 when none did.
    int SystemError() const { return ciSystemError.load(); }
    void Reset() { ciSystemError.store(0); }

    // The cause of a failure to open aAddress, given the system's error
    // number (0: unknown): a host given by name, a port in use, or the
    // system's reason. Empty when nothing more can be said.
    static std::string Cause(const std::string& aAddress, int aiSystemError);
    // Why a file to be written at aPath could not be made: a directory in
    // its place, a folder that is missing or not writable, the system's
    // words. Empty when nothing is found.
    static std::string FileCause(const std::string& aPath);
    // aMessage with the cause appended ("MESSAGE: CAUSE") when there is one.
    static std::string WithCause(const std::string& aMessage, const std::string& aAddress, int aiSystemError);

private:
    DiagnosticsSink* cNext;
    // Also set by the stack's tasks.
    std::atomic<int> ciSystemError{0};
};
