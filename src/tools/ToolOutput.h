#pragma once

#include <cstdio>

// The companion programs print their own report on standard output, and
// scripts read it (mdiinfo --json). The framework's layers print their
// diagnostics there too ("Timeout at UDP level", ...), so Begin moves the
// process's standard output aside: the tool writes to Out(), which is the
// original standard output, while what the framework prints goes to
// /dev/null, or to standard error when verbose.
class ToolOutput {
public:
    static void Begin(bool abVerbose);
    // The tool's own output; standard output before Begin.
    static std::FILE* Out();
    // Flushes everything and ends the process without static destructors:
    // helper threads of the framework (the name resolution daemon) may still
    // be running.
    [[noreturn]] static void Exit(int aiStatus);
};
