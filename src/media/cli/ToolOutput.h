#pragma once

#include <cstdio>

class DiagnosticsSink;

// The companion programs print their own report on standard output, and
// scripts read it (mdiinfo --json). The framework's stacks would print their
// messages there too ("Timeout at UDP level", ...), so the tools give every
// stack they build Diagnostics(): after Begin, the framework's console
// messages go to standard error when verbose and nowhere otherwise, and its
// trace lines to the error trace as always.
class ToolOutput {
public:
    static void Begin(bool abVerbose);
    // The tool's own output: standard output.
    static std::FILE* Out();
    // The sink for every stack a tool builds; the standard sink before Begin.
    static DiagnosticsSink& Diagnostics();
    // Flushes everything and ends the process without static destructors:
    // helper threads of the framework (the name resolution daemon) may still
    // be running.
    [[noreturn]] static void Exit(int aiStatus);
};
