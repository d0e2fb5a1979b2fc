#include "playout/MachineLoad.h"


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

double CpuMs(pid_t aiPid)
{
    std::ifstream lStat("/proc/" + std::to_string(aiPid) + "/stat");
    std::string lText((std::istreambuf_iterator<char>(lStat)), std::istreambuf_iterator<char>());
    size_t liuEnd = lText.rfind(')');
    if (liuEnd == std::string::npos) {
        return 0;
    }
    // After the command name: state is field 3, utime 14, stime 15.
    std::vector<std::string> lFields;
    size_t liuAt = liuEnd + 2;
    while (liuAt < lText.size()) {
        size_t liuNext = lText.find(' ', liuAt);
        lFields.push_back(lText.substr(liuAt, liuNext - liuAt));
        if (liuNext == std::string::npos) break;
        liuAt = liuNext + 1;
    }
    if (lFields.size() < 13) {
        return 0;
    }
    double ldTicks = std::atof(lFields[11].c_str()) + std::atof(lFields[12].c_str());
    return ldTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double NowMs()
{
    timespec lNow;
    clock_gettime(CLOCK_MONOTONIC, &lNow);
    return static_cast<double>(lNow.tv_sec) * 1e3 + static_cast<double>(lNow.tv_nsec) / 1e6;
}

double LoadAverage()
{
    double ldLoad = 0;
    if (FILE* lpFile = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(lpFile, "%lf", &ldLoad) != 1) {
            ldLoad = 0;
        }
        std::fclose(lpFile);
    }
    return ldLoad;
}

CpuTimes ReadCpuTimes()
{
    CpuTimes lTimes;
    std::ifstream lStat("/proc/stat");
    std::string lName;
    lStat >> lName;
    double ldValue = 0;
    for (int i = 0; i < 8 && lStat >> ldValue; ++i) {
        lTimes.mdTotal += ldValue;
        if (i == 3 || i == 4) {
            lTimes.mdIdle += ldValue; // idle, iowait
        } else if (i == 7) {
            lTimes.mdSteal += ldValue;
        }
    }
    return lTimes;
}

} // namespace playoutbench
