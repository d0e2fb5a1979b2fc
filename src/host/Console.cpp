#include "host/Console.h"

#include "host/LeakCheck.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct termios sSavedTermios;
// Set while the terminal is in our raw mode; read by signal handlers and by
// the thread that ends the process on SIGINT and SIGTERM (lock-free, so
// safe in a handler).
std::atomic<int> sRawActive{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::once_flag sBeginOnce;
std::atomic<bool> sEndOfInput{false};
std::atomic<Console::SignalEnding> sSignalEnding{nullptr};
std::atomic<Console::Hangup> sHangup{nullptr};

// Signals whose default action ends or stops the process while the
// terminal would be left without echo. SIGHUP ends the program through
// EndOnSignals; SIGPIPE is ignored.
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void EnterRawMode()
{
    struct termios lRaw = sSavedTermios;
    lRaw.c_lflag &= ~(ICANON | ECHO | ECHONL);
    lRaw.c_cc[VMIN] = 1;
    lRaw.c_cc[VTIME] = 0;
    // TCSANOW keeps keys typed before start-up.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &lRaw) == 0) {
        sRawActive.store(1);
    }
}

void OnFatalSignal(int aiSignal)
{
    Console::RestoreTerminal();
    signal(aiSignal, SIG_DFL);
    raise(aiSignal);
}

void InstallHandler(int aiSignal, void (*apHandler)(int))
{
    struct sigaction lOld;
    if (sigaction(aiSignal, nullptr, &lOld) != 0 || lOld.sa_handler != SIG_DFL) {
        return; // somebody else chose what this signal does
    }
    struct sigaction lNew = {};
    lNew.sa_handler = apHandler;
    sigemptyset(&lNew.sa_mask);
    lNew.sa_flags = SA_RESTART;
    sigaction(aiSignal, &lNew, nullptr);
}

void OnStop(int)
{
    int liSavedErrno = errno;
    Console::RestoreTerminal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t lSet;
    sigemptyset(&lSet);
    sigaddset(&lSet, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &lSet, nullptr);
    raise(SIGTSTP); // stops here until SIGCONT
    InstallHandler(SIGTSTP, OnStop);
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        EnterRawMode();
    }
    errno = liSavedErrno;
}

void RestoreAtExit()
{
    Console::RestoreTerminal();
}

} // namespace

void Console::Begin()
{
    std::call_once(sBeginOnce, [] {
        // A background process may not change the terminal (it would be
        // stopped by SIGTTOU); it reads keys as they come.
        if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) {
            return;
        }
        if (tcgetattr(STDIN_FILENO, &sSavedTermios) != 0) {
            return;
        }
        std::atexit(RestoreAtExit);
        for (int liSignal : kFatalSignals) {
            InstallHandler(liSignal, OnFatalSignal);
        }
        InstallHandler(SIGTSTP, OnStop);
        EnterRawMode();
    });
}

bool Console::KeyHit()
{
    Begin();
    if (sEndOfInput.load()) {
        return true;
    }
    struct pollfd lPoll = {STDIN_FILENO, POLLIN, 0};
    // Readable, hung up or closed: each means GetKey answers at once.
    return poll(&lPoll, 1, 0) > 0;
}

int Console::GetKey()
{
    Begin();
    while (!sEndOfInput.load()) {
        unsigned char lcKey = 0;
        ssize_t liRead = read(STDIN_FILENO, &lcKey, 1);
        if (liRead == 1) {
            return lcKey;
        }
        if (liRead < 0 && errno == EINTR) {
            continue;
        }
        if (liRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd lPoll = {STDIN_FILENO, POLLIN, 0};
            poll(&lPoll, 1, -1);
            continue;
        }
        sEndOfInput.store(true);
    }
    return END_OF_INPUT;
}

void Console::RestoreTerminal()
{
    if (sRawActive.exchange(0) != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &sSavedTermios);
    }
}

void Console::EndOnSignals(int aiStatus)
{
    sigset_t lSet;
    sigemptyset(&lSet);
    sigaddset(&lSet, SIGINT);
    sigaddset(&lSet, SIGTERM);
    // The terminal or the session went away: end as on SIGTERM.
    sigaddset(&lSet, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &lSet, nullptr);
    // A thread, not a handler: it may flush stdio before the process ends.
    std::thread([lSet, aiStatus] {
        int liSignal = 0;
        for (;;) {
            while (sigwait(&lSet, &liSignal) != 0) {
            }
            const Console::Hangup lpfHangup = sHangup.load();
            if (liSignal != SIGHUP || lpfHangup == nullptr) {
                break;
            }
            lpfHangup();
        }
        Console::SignalEnding lpfEnding = sSignalEnding.load();
        Console::Exit(lpfEnding != nullptr ? lpfEnding(liSignal, aiStatus) : aiStatus);
    }).detach();
}

void Console::SetSignalEnding(SignalEnding apfEnding)
{
    sSignalEnding.store(apfEnding);
}

void Console::SetHangup(Hangup apfHangup)
{
    sHangup.store(apfHangup);
}

void Console::IgnoreBrokenPipe()
{
    signal(SIGPIPE, SIG_IGN);
}

void Console::Exit(int aiStatus)
{
    std::fflush(nullptr);
    RestoreTerminal();
    LeakCheck::BeforeQuickExit();
    std::quick_exit(aiStatus);
}
