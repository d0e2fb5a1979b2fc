#include "support/PlayerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

PlayerProcess::~PlayerProcess()
{
    if (cChild > 0 && ciStatus < 0) {
        kill(cChild, SIGKILL);
        Reap(0);
    }
    for (int liFd : {cInput, cOutputFd, cErrorFd, cTerminalSlave}) {
        if (liFd >= 0) {
            close(liFd);
        }
    }
}

bool PlayerProcess::Start(const std::string& aProgram, const std::vector<std::string>& aArguments, Input aInput)
{
    int lOut[2], lErr[2], lIn[2] = {-1, -1};
    std::string lSlaveName;
    if (aInput == Input::TERMINAL) {
        int liMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (liMaster < 0 || grantpt(liMaster) != 0 || unlockpt(liMaster) != 0) {
            if (liMaster >= 0) close(liMaster);
            return false;
        }
        lSlaveName = ptsname(liMaster);
        // Kept open here so the terminal's settings can still be read after
        // the child has gone.
        cTerminalSlave = open(lSlaveName.c_str(), O_RDWR | O_NOCTTY);
        if (cTerminalSlave < 0) {
            close(liMaster);
            return false;
        }
        lIn[1] = liMaster;
    } else if (pipe(lIn) != 0) {
        return false;
    }
    if (pipe(lOut) != 0 || pipe(lErr) != 0) {
        return false;
    }
    std::vector<std::string> lArgumentTexts;
    lArgumentTexts.push_back(aProgram);
    lArgumentTexts.insert(lArgumentTexts.end(), aArguments.begin(), aArguments.end());
    std::vector<char*> lArgv;
    for (std::string& lText : lArgumentTexts) {
        lArgv.push_back(lText.data());
    }
    lArgv.push_back(nullptr);

    std::fflush(nullptr);
    cChild = fork();
    if (cChild < 0) {
        return false;
    }
    if (cChild == 0) {
        if (aInput == Input::TERMINAL) {
            setsid(); // the terminal becomes the controlling one, in the foreground
            int liSlave = open(lSlaveName.c_str(), O_RDWR);
            if (liSlave < 0) _exit(126);
            dup2(liSlave, STDIN_FILENO);
        } else {
            dup2(lIn[0], STDIN_FILENO);
        }
        dup2(lOut[1], STDOUT_FILENO);
        dup2(lErr[1], STDERR_FILENO);
        // Only the three standard descriptors go on to the program.
        for (int liFd = 3; liFd < 1024; ++liFd) {
            close(liFd);
        }
        execv(lArgv[0], lArgv.data());
        _exit(127);
    }
    if (lIn[0] >= 0) close(lIn[0]);
    close(lOut[1]);
    close(lErr[1]);
    cInput = lIn[1];
    cOutputFd = lOut[0];
    cErrorFd = lErr[0];
    return true;
}

void PlayerProcess::Send(const std::string& aKeys)
{
    if (cInput >= 0) {
        (void)!write(cInput, aKeys.data(), aKeys.size());
    }
}

void PlayerProcess::CloseInput()
{
    if (cInput >= 0) {
        close(cInput);
        cInput = -1;
    }
}

void PlayerProcess::CloseOutput()
{
    if (cOutputFd >= 0) {
        close(cOutputFd);
        cOutputFd = -1;
    }
}

void PlayerProcess::Signal(int aiSignal)
{
    if (cChild > 0 && ciStatus < 0) {
        kill(cChild, aiSignal);
    }
}

bool PlayerProcess::Collect(int aiTimeoutMs)
{
    struct pollfd lPolls[2];
    nfds_t liuCount = 0;
    for (int liFd : {cOutputFd, cErrorFd}) {
        if (liFd >= 0) {
            lPolls[liuCount++] = {liFd, POLLIN, 0};
        }
    }
    if (liuCount == 0) {
        return false;
    }
    if (poll(lPolls, liuCount, aiTimeoutMs) <= 0) {
        return true;
    }
    for (nfds_t i = 0; i < liuCount; ++i) {
        if (lPolls[i].revents == 0) {
            continue;
        }
        char lcBuffer[4096];
        ssize_t liRead = read(lPolls[i].fd, lcBuffer, sizeof lcBuffer);
        bool lbOutput = lPolls[i].fd == cOutputFd;
        if (liRead > 0) {
            (lbOutput ? cOutput : cErrors).append(lcBuffer, static_cast<size_t>(liRead));
        } else if (liRead == 0 || errno != EINTR) {
            close(lPolls[i].fd);
            (lbOutput ? cOutputFd : cErrorFd) = -1;
        }
    }
    return true;
}

bool PlayerProcess::Reap(int aiOptions)
{
    if (ciStatus >= 0) {
        return true;
    }
    int liStatus = 0;
    if (waitpid(cChild, &liStatus, aiOptions) != cChild) {
        return false;
    }
    ciStatus = WIFEXITED(liStatus) ? WEXITSTATUS(liStatus) : 128 + WTERMSIG(liStatus);
    return true;
}

bool PlayerProcess::WaitForOutput(const std::string& aText, int aiTimeoutMs, size_t aiuFrom)
{
    const int64_t liEnd = NowMs() + aiTimeoutMs;
    for (;;) {
        if (cOutput.size() >= aiuFrom && cOutput.find(aText, aiuFrom) != std::string::npos) {
            return true;
        }
        int64_t liLeft = liEnd - NowMs();
        if (liLeft <= 0 || !Collect(static_cast<int>(liLeft < 50 ? liLeft : 50))) {
            return cOutput.find(aText, aiuFrom) != std::string::npos;
        }
    }
}

int PlayerProcess::Wait(int aiTimeoutMs)
{
    const int64_t liEnd = NowMs() + aiTimeoutMs;
    while (!Reap(WNOHANG)) {
        if (NowMs() >= liEnd) {
            kill(cChild, SIGKILL);
            Reap(0);
            Collect(0);
            return -1;
        }
        if (!Collect(20)) {
            usleep(5000); // outputs closed, the child not yet gone
        }
    }
    // The rest of what it printed; a grandchild could keep the pipes open.
    const int64_t liDrainEnd = NowMs() + 1000;
    while (NowMs() < liDrainEnd && Collect(50)) {
    }
    return ciStatus;
}

bool PlayerProcess::Running()
{
    Collect(0);
    return !Reap(WNOHANG);
}

unsigned PlayerProcess::TerminalLocalFlags() const
{
    struct termios lNow;
    if (cTerminalSlave < 0 || tcgetattr(cTerminalSlave, &lNow) != 0) {
        return ~0u;
    }
    return static_cast<unsigned>(lNow.c_lflag & (ECHO | ICANON));
}

bool PlayerProcess::SanitizerReported() const
{
    return cErrors.find("Sanitizer") != std::string::npos || cErrors.find("runtime error:") != std::string::npos;
}
