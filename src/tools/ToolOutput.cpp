#include "tools/ToolOutput.h"

#include "host/LeakCheck.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::FILE* sOut = nullptr;

} // namespace

void ToolOutput::Begin(bool abVerbose)
{
    if (sOut != nullptr) {
        return;
    }
    std::fflush(stdout);
    int liSaved = dup(STDOUT_FILENO);
    if (liSaved < 0) {
        return;
    }
    fcntl(liSaved, F_SETFD, FD_CLOEXEC);
    sOut = fdopen(liSaved, "w");
    if (sOut == nullptr) {
        close(liSaved);
        return;
    }
    // Line buffered, so a watcher reading the tool's pipe sees each line as
    // it is made.
    setvbuf(sOut, nullptr, _IOLBF, 0);
    if (abVerbose) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
    } else {
        int liNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (liNull >= 0) {
            dup2(liNull, STDOUT_FILENO);
            close(liNull);
        }
    }
}

std::FILE* ToolOutput::Out()
{
    return sOut != nullptr ? sOut : stdout;
}

void ToolOutput::Exit(int aiStatus)
{
    if (sOut != nullptr) {
        std::fflush(sOut);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    LeakCheck::BeforeQuickExit();
    std::quick_exit(aiStatus);
}
