#include "playout/ChildPrograms.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
namespace playoutbench {

bool HaveProgram(const char* apszName)
{
    std::string lCommand = std::string("command -v ") + apszName + " >/dev/null 2>&1";
    return std::system(lCommand.c_str()) == 0;
}

pid_t StartStress()
{
    pid_t liPid = fork();
    if (liPid == 0) {
        int liNull = open("/dev/null", O_WRONLY);
        dup2(liNull, STDOUT_FILENO);
        dup2(liNull, STDERR_FILENO);
        std::string lCores = std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
        execlp("stress-ng", "stress-ng", "--cpu", lCores.c_str(), "--timeout", "3600",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    return liPid;
}

void StopChild(pid_t aiPid, int aiSignal)
{
    if (aiPid > 0) {
        kill(aiPid, aiSignal);
        waitpid(aiPid, nullptr, 0);
    }
}

} // namespace playoutbench
