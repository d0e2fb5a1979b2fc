#include "support/NetNamespace.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int SKIP_EXIT_CODE = 77;
constexpr const char* INSIDE_VARIABLE = "DCP_TEST_INSIDE_NETNS";
constexpr int CHILD_TIME_LIMIT_S = 180;

struct TempFile {
    std::string mPath;
    TempFile()
    {
        char lszPath[] = "/tmp/netns-XXXXXX";
        int liFd = mkstemp(lszPath);
        if (liFd >= 0) {
            close(liFd);
            mPath = lszPath;
        }
    }
    ~TempFile()
    {
        if (!mPath.empty()) {
            unlink(mPath.c_str());
        }
    }
    std::string Read() const
    {
        std::ifstream lIn(mPath, std::ios::binary);
        std::stringstream lText;
        lText << lIn.rdbuf();
        return lText.str();
    }
};

// Child side, before the body runs: only system calls, so it is safe
// between fork and exec. Returns null, or the reason for skipping.
const char* EnterNamespace(const NetNamespaceOptions& aOptions, const char* apszPingRange,
                           const std::vector<sockaddr_in>& aExtraAddresses, const std::vector<std::string>& aLabels)
{
    if (unshare(CLONE_NEWNET) != 0) {
        return "cannot make a network namespace (unshare(CLONE_NEWNET) refused; tests need root)";
    }
    int liSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (liSocket < 0) {
        return "no socket for interface set-up";
    }
    ifreq lRequest{};
    std::strncpy(lRequest.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(liSocket, SIOCGIFFLAGS, &lRequest) != 0) {
        close(liSocket);
        return "cannot read loopback flags";
    }
    lRequest.ifr_flags = static_cast<short>(lRequest.ifr_flags | IFF_UP);
    if (ioctl(liSocket, SIOCSIFFLAGS, &lRequest) != 0) {
        close(liSocket);
        return "cannot bring loopback up";
    }
    for (std::size_t i = 0; i < aExtraAddresses.size(); ++i) {
        ifreq lAlias{};
        std::strncpy(lAlias.ifr_name, aLabels[i].c_str(), IFNAMSIZ - 1);
        std::memcpy(&lAlias.ifr_addr, &aExtraAddresses[i], sizeof aExtraAddresses[i]);
        if (ioctl(liSocket, SIOCSIFADDR, &lAlias) != 0) {
            close(liSocket);
            return "cannot add an address to loopback";
        }
    }
    close(liSocket);
    if (aOptions.mEchoIgnored && !SetNetSysctl("ipv4/icmp_echo_ignore_all", "1")) {
        return "cannot set net.ipv4.icmp_echo_ignore_all";
    }
    if (apszPingRange != nullptr && !SetNetSysctl("ipv4/ping_group_range", apszPingRange)) {
        return "cannot set net.ipv4.ping_group_range";
    }
    if (aOptions.mDropNetRaw) {
        // From the bounding set too, so a program run by exec stays without it.
        if (prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0) != 0) {
            return "cannot drop CAP_NET_RAW from the bounding set";
        }
        __user_cap_header_struct lHeader{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct lData[2]{};
        if (syscall(SYS_capget, &lHeader, lData) != 0) {
            return "cannot read capabilities";
        }
        const uint32_t liuBit = 1u << CAP_NET_RAW;
        lData[0].effective &= ~liuBit;
        lData[0].permitted &= ~liuBit;
        lData[0].inheritable &= ~liuBit;
        if (syscall(SYS_capset, &lHeader, lData) != 0) {
            return "cannot drop CAP_NET_RAW";
        }
    }
    return nullptr;
}

NetNamespaceResult Run(const NetNamespaceOptions& aOptions, const std::function<int(std::string&)>* apBody,
                       const std::string* apFilter)
{
    NetNamespaceResult lResult;
    TempFile lOut, lErr, lReport, lSkip;
    if (lOut.mPath.empty() || lErr.mPath.empty() || lReport.mPath.empty() || lSkip.mPath.empty()) {
        lResult.mSkipped = true;
        lResult.mSkipReason = "cannot make temporary files";
        return lResult;
    }
    std::vector<sockaddr_in> lExtra;
    std::vector<std::string> lLabels;
    for (const std::string& lText : aOptions.mExtraAddresses) {
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        if (inet_pton(AF_INET, lText.c_str(), &lAddress.sin_addr) != 1) {
            lResult.mSkipped = true;
            lResult.mSkipReason = "bad extra address " + lText;
            return lResult;
        }
        lExtra.push_back(lAddress);
        lLabels.push_back("lo:" + std::to_string(lLabels.size() + 1));
    }
    const char* lpszRange = aOptions.mPingGroupRange.empty() ? nullptr : aOptions.mPingGroupRange.c_str();
    // Everything exec needs is made before fork.
    // Appended step by step: GCC 12 warns (wrongly) on a chain of +.
    std::string lFilterArgument;
    if (apFilter != nullptr) {
        lFilterArgument = "--gtest_filter=";
        lFilterArgument += *apFilter;
    }
    std::string lInside = INSIDE_VARIABLE;
    lInside += "=1";
    std::vector<char*> lEnvironment;
    for (char** p = environ; *p != nullptr; ++p) {
        lEnvironment.push_back(*p);
    }
    lEnvironment.push_back(lInside.data());
    lEnvironment.push_back(nullptr);
    char lszAlsoDisabled[] = "--gtest_also_run_disabled_tests";
    char lszProgram[] = "/proc/self/exe";
    char* lArguments[] = {lszProgram, lFilterArgument.data(), lszAlsoDisabled, nullptr};

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t liChild = fork();
    if (liChild < 0) {
        lResult.mSkipped = true;
        lResult.mSkipReason = "fork failed";
        return lResult;
    }
    if (liChild == 0) {
        int liOut = open(lOut.mPath.c_str(), O_WRONLY | O_TRUNC);
        int liErr = open(lErr.mPath.c_str(), O_WRONLY | O_TRUNC);
        if (liOut < 0 || liErr < 0) {
            _exit(SKIP_EXIT_CODE);
        }
        if (const char* lpszReason = EnterNamespace(aOptions, lpszRange, lExtra, lLabels)) {
            int liSkip = open(lSkip.mPath.c_str(), O_WRONLY | O_TRUNC);
            if (liSkip >= 0) {
                (void)!write(liSkip, lpszReason, std::strlen(lpszReason));
                close(liSkip);
            }
            _exit(SKIP_EXIT_CODE);
        }
        dup2(liOut, STDOUT_FILENO);
        dup2(liErr, STDERR_FILENO);
        close(liOut);
        close(liErr);
        if (apFilter != nullptr) {
            execve(lszProgram, lArguments, lEnvironment.data());
            _exit(127);
        }
        std::string lText;
        int liCode = (*apBody)(lText);
        std::ofstream(lReport.mPath, std::ios::binary) << lText;
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(liCode);
    }

    // A hung child must not hang the test program.
    int liStatus = 0;
    const time_t liDeadline = time(nullptr) + CHILD_TIME_LIMIT_S;
    for (;;) {
        pid_t liDone = waitpid(liChild, &liStatus, WNOHANG);
        if (liDone == liChild) {
            break;
        }
        if (liDone < 0 && errno != EINTR) {
            break;
        }
        if (time(nullptr) > liDeadline) {
            kill(liChild, SIGKILL);
            waitpid(liChild, &liStatus, 0);
            break;
        }
        usleep(10000);
    }
    lResult.mStdout = lOut.Read();
    lResult.mStderr = lErr.Read();
    lResult.mReport = lReport.Read();
    if (WIFEXITED(liStatus)) {
        lResult.miExitCode = WEXITSTATUS(liStatus);
    } else if (WIFSIGNALED(liStatus)) {
        lResult.miExitCode = 128 + WTERMSIG(liStatus);
    }
    std::string lSkipReason = lSkip.Read();
    if (lResult.miExitCode == SKIP_EXIT_CODE && !lSkipReason.empty()) {
        lResult.mSkipped = true;
        lResult.mSkipReason = lSkipReason;
    }
    return lResult;
}
} // namespace

NetNamespaceResult RunInNetNamespace(const NetNamespaceOptions& aOptions,
                                     const std::function<int(std::string& alReport)>& aBody)
{
    return Run(aOptions, &aBody, nullptr);
}

NetNamespaceResult RunTestInNetNamespace(const NetNamespaceOptions& aOptions, const std::string& aFilter)
{
    return Run(aOptions, nullptr, &aFilter);
}

bool InsideNetNamespace()
{
    const char* lpszValue = std::getenv(INSIDE_VARIABLE);
    return lpszValue != nullptr && std::strcmp(lpszValue, "1") == 0;
}

bool SetNetSysctl(const char* apszName, const char* apszValue)
{
    char lszPath[128];
    std::snprintf(lszPath, sizeof lszPath, "/proc/sys/net/%s", apszName);
    int liFd = open(lszPath, O_WRONLY);
    if (liFd < 0) {
        return false;
    }
    const std::size_t liuLength = std::strlen(apszValue);
    bool lOk = write(liFd, apszValue, liuLength) == static_cast<ssize_t>(liuLength);
    close(liFd);
    return lOk;
}
