#include "support/ChildProcess.h"

#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

int RunInChild(const std::function<int()>& aBody)
{
    std::fflush(nullptr);
    const pid_t liChild = fork();
    if (liChild < 0) {
        return -1;
    }
    if (liChild == 0) {
        const int liResult = aBody();
        std::fflush(nullptr);
        _exit(liResult);
    }
    int liStatus = -1;
    while (waitpid(liChild, &liStatus, 0) < 0) {
    }
    return WIFEXITED(liStatus) ? WEXITSTATUS(liStatus) : 128 + WTERMSIG(liStatus);
}
