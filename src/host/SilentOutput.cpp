/*
 * Swaps descriptor 1 for /dev/null and back. stdio's buffer is flushed before each swap, so text
 * printed earlier still appears and text printed in between does not.
 */
#include "host/SilentOutput.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

SilentOutput::SilentOutput()
{
    std::fflush(stdout);
    int liNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (liNull < 0) {
        return; // then the output is simply not silenced
    }
    ciSaved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (ciSaved >= 0 && dup2(liNull, STDOUT_FILENO) < 0) {
        close(ciSaved);
        // Marks that there is nothing to restore, so the destructor leaves the descriptor alone.
        ciSaved = -1;
    }
    close(liNull);
}

SilentOutput::~SilentOutput()
{
    std::fflush(stdout);
    if (ciSaved >= 0) {
        dup2(ciSaved, STDOUT_FILENO);
        close(ciSaved);
    }
}
