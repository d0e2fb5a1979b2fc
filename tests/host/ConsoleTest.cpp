/*
 * Checks Console's key input, exit and terminal handling by running each case in a forked child
 * and judging it by its wait status. Child bodies return a different non-zero number for each
 * failed step, because a gtest assertion made in the child would not reach the parent's results.
 * Input comes from a pipe, a device, a closed descriptor or, in the fixture, a pseudo terminal. In
 * the terminal tests the child reports through the cReady pipe once Console::Begin has run, and
 * only then does the parent type, read the terminal flags or send a signal.
 */
#include "host/Console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// The console keeps process-wide state (saved terminal, end of input), so
// every case runs in a child process of its own.
namespace {

// Runs aBody in a child; answers the child's wait status.
int RunInChild(const std::function<int()>& aBody, pid_t* apChild = nullptr,
               const std::function<void(pid_t)>& aParent = nullptr)
{
    // Empties the stdio buffers before the fork; the child would otherwise inherit unwritten text
    // and print it a second time when exit() flushes.
    std::fflush(nullptr);
    pid_t liChild = fork();
    if (liChild == 0) {
        // Ending here also keeps the child from returning into the test runner and going on with
        // the parent's remaining cases.
        std::exit(aBody()); // through exit(), as a program ends
    }
    if (apChild != nullptr) {
        *apChild = liChild;
    }
    // Runs while the child is alive. A failed ASSERT inside aParent leaves only that callback, so
    // the waitpid below still collects the child.
    if (aParent) {
        aParent(liChild);
    }
    int liStatus = 0;
    waitpid(liChild, &liStatus, 0);
    return liStatus;
}

// True for whatever event poll reports, a hang-up included, so it does not promise that a byte is
// there.
bool Readable(int aiFd, int aiTimeoutMs)
{
    struct pollfd lPoll = {aiFd, POLLIN, 0};
    return poll(&lPoll, 1, aiTimeoutMs) > 0;
}

TEST(ConsoleTest, PipedKeysAreBytesAndEndOfInputIsAKey)
{
    int liStatus = RunInChild([] {
        int lPipe[2];
        if (pipe(lPipe) != 0 || dup2(lPipe[0], STDIN_FILENO) < 0) return 10;
        close(lPipe[0]);
        if (Console::KeyHit()) return 11; // nothing typed yet
        // 0xff shows that a byte with the top bit set comes back as 255, not sign-extended to -1.
        if (write(lPipe[1], "q\x01\xff", 3) != 3) return 12;
        if (!Console::KeyHit()) return 13;
        if (Console::GetKey() != 'q') return 14;
        if (Console::GetKey() != 0x01) return 15;
        if (Console::GetKey() != 0xff) return 16;
        if (Console::KeyHit()) return 17;
        // This is the only write end, so closing it gives the reader end of file.
        close(lPipe[1]);
        if (!Console::KeyHit()) return 18; // the end counts as a key
        if (Console::GetKey() != Console::END_OF_INPUT) return 19;
        if (Console::GetKey() != Console::END_OF_INPUT) return 20; // and stays
        if (!Console::KeyHit()) return 21;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(liStatus));
    EXPECT_EQ(WEXITSTATUS(liStatus), 0) << "failed step";
}

TEST(ConsoleTest, ClosedOrEmptyInputNeverBlocks)
{
    // The set-ups run in the child, so replacing or closing standard input leaves the test
    // runner's own untouched.
    const struct {
        const char* mName;
        std::function<bool()> mSetUp;
    } kCases[] = {
        {"/dev/null", [] { int liFd = open("/dev/null", O_RDONLY); return dup2(liFd, STDIN_FILENO) >= 0; }},
        {"closed descriptor", [] { return close(STDIN_FILENO) == 0; }},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        int liStatus = RunInChild([&] {
            if (!lCase.mSetUp()) return 10;
            alarm(5); // a hang fails the case
            if (!Console::KeyHit()) return 11;
            if (Console::GetKey() != Console::END_OF_INPUT) return 12;
            return 0;
        });
        // SIGALRM kills a child that hangs, so a hang shows up here as a child that did not exit.
        ASSERT_TRUE(WIFEXITED(liStatus));
        EXPECT_EQ(WEXITSTATUS(liStatus), 0) << "failed step";
    }
}

TEST(ConsoleTest, ExitFlushesBufferedOutput)
{
    int lPipe[2];
    ASSERT_EQ(pipe(lPipe), 0);
    int liStatus = RunInChild([&] {
        dup2(lPipe[1], STDOUT_FILENO);
        close(lPipe[0]);
        // Without a line end the text stays in the stdio buffer, so it reaches the pipe only if
        // Console::Exit flushes. Should Exit return, the status would be 0 instead of 3.
        std::printf("no line end");
        Console::Exit(3);
        return 0;
    });
    // The parent's write end must go before the read, or a child that wrote nothing would leave
    // the read waiting for ever. Reading after the child has ended works because the 11 bytes fit
    // in the pipe.
    close(lPipe[1]);
    char lcBuffer[64] = {};
    ssize_t liRead = read(lPipe[0], lcBuffer, sizeof lcBuffer - 1);
    close(lPipe[0]);
    ASSERT_TRUE(WIFEXITED(liStatus));
    EXPECT_EQ(WEXITSTATUS(liStatus), 3);
    EXPECT_EQ(std::string(lcBuffer, liRead > 0 ? liRead : 0), "no line end");
}

// A pseudo terminal as standard input of the child, controlling terminal of
// its own session, so the child is in the foreground.
class ConsoleTerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test runner.
        cMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (cMaster < 0 || grantpt(cMaster) != 0 || unlockpt(cMaster) != 0) {
            GTEST_SKIP() << "no pseudo terminal available";
        }
        cSlaveName = ptsname(cMaster);
        cSlave = open(cSlaveName.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(cSlave, 0);
        ASSERT_EQ(tcgetattr(cSlave, &cOriginal), 0);
        // Both flags must be set at the start; otherwise finding them cleared, and later set
        // again, would prove nothing.
        ASSERT_NE(cOriginal.c_lflag & ECHO, 0u);
        ASSERT_NE(cOriginal.c_lflag & ICANON, 0u);
        ASSERT_EQ(pipe(cReady), 0);
    }
    // Runs after a skipped or failed SetUp too, so only descriptors that were really opened are
    // closed.
    void TearDown() override
    {
        if (cMaster >= 0) close(cMaster);
        if (cSlave >= 0) close(cSlave);
        if (cReady[0] >= 0) close(cReady[0]);
        if (cReady[1] >= 0) close(cReady[1]);
    }
    // In the child: makes the terminal its standard input.
    bool AttachChild()
    {
        close(cMaster);
        close(cReady[0]);
        // setsid has to come before the open: a session leader without a controlling terminal
        // acquires one by opening it without O_NOCTTY.
        if (setsid() < 0) return false;
        int liFd = open(cSlaveName.c_str(), O_RDWR);
        if (liFd < 0 || dup2(liFd, STDIN_FILENO) < 0) return false;
        // A background process would be stopped when it reads from the terminal or changes its
        // settings, so being in the foreground is a precondition of these tests.
        return tcgetpgrp(STDIN_FILENO) == getpgrp();
    }
    void ChildReady()
    {
        char lcByte = 'r';
        (void)!write(cReady[1], &lcByte, 1);
    }
    // The parent holds a write end of cReady itself, so a child that dies early causes no end of
    // file; the 5000 ms limit is what ends the wait then.
    bool WaitChildReady()
    {
        if (!Readable(cReady[0], 5000)) return false;
        char lcByte = 0;
        return read(cReady[0], &lcByte, 1) == 1;
    }
    // Settings belong to the terminal and not to a descriptor, so the parent's cSlave shows what
    // the child has set. 0 means raw, both flags mean restored.
    tcflag_t LocalFlags()
    {
        struct termios lNow;
        tcgetattr(cSlave, &lNow);
        return lNow.c_lflag & (ECHO | ICANON);
    }

    int cMaster = -1;
    int cSlave = -1;
    int cReady[2] = {-1, -1};
    std::string cSlaveName;
    struct termios cOriginal;
};

TEST_F(ConsoleTerminalTest, KeysAreReadOneByOneWithoutEcho)
{
    int liStatus = RunInChild(
        [&] {
            if (!AttachChild()) return 10;
            Console::Begin();
            ChildReady();
            alarm(10);
            if (Console::GetKey() != 'a') return 11; // no line end needed
            if (Console::GetKey() != 'b') return 12;
            return 0;
        },
        nullptr,
        [&](pid_t) {
            ASSERT_TRUE(WaitChildReady());
            EXPECT_EQ(LocalFlags(), 0u) << "raw mode while running";
            ASSERT_EQ(write(cMaster, "ab", 2), 2);
        });
    ASSERT_TRUE(WIFEXITED(liStatus));
    EXPECT_EQ(WEXITSTATUS(liStatus), 0) << "failed step";
    // An echo would arrive at the master as readable data. The parent's open cSlave matters here:
    // with no slave open, the master would report a hang-up and Readable would answer true.
    EXPECT_FALSE(Readable(cMaster, 100)) << "the keys were echoed";
    EXPECT_EQ(LocalFlags(), static_cast<tcflag_t>(ECHO | ICANON));
}

TEST_F(ConsoleTerminalTest, TerminalIsRestoredOnEveryWayOut)
{
    const struct {
        const char* mName;
        int mSignal;          // sent by the parent; 0: the child ends itself
        int mExitCode;        // expected exit code, or -1
        int mKilledBy;        // expected terminating signal, or 0
        int mChildEnd;        // 0 return through exit(), 1 Console::Exit(5)
    } kCases[] = {
        {"exit()", 0, 0, 0, 0},
        {"Console::Exit", 0, 5, 0, 1},
        {"SIGTERM", SIGTERM, 0, 0, 0},
        {"SIGINT", SIGINT, 0, 0, 0},
        {"SIGHUP", SIGHUP, 0, 0, 0},
        {"SIGQUIT", SIGQUIT, -1, SIGQUIT, 0},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        // Each case starts from the original settings, so one that leaves the terminal raw does
        // not spoil the next.
        ASSERT_EQ(tcsetattr(cSlave, TCSANOW, &cOriginal), 0);
        int liStatus = RunInChild(
            [&] {
                if (!AttachChild()) return 10;
                // SIGQUIT normally writes a core file; a limit of zero prevents that.
                struct rlimit lNoCore = {0, 0};
                setrlimit(RLIMIT_CORE, &lNoCore);
                Console::EndOnSignals(0);
                Console::Begin();
                ChildReady();
                if (lCase.mSignal == 0) {
                    if (lCase.mChildEnd == 1) Console::Exit(5);
                    std::exit(0);
                }
                // Waits up to 10 s (100 times 100000 microseconds). It is a loop because a handled
                // signal cuts a single usleep short.
                for (int i = 0; i < 100; ++i) usleep(100000);
                return 20; // the signal never came
            },
            nullptr,
            [&](pid_t aChild) {
                ASSERT_TRUE(WaitChildReady());
                if (lCase.mSignal != 0) {
                    // Checked only when the parent sends the signal; a child that ends itself may
                    // already have restored the terminal by now.
                    EXPECT_EQ(LocalFlags(), 0u) << "raw mode while running";
                    kill(aChild, lCase.mSignal);
                }
            });
        if (lCase.mKilledBy != 0) {
            ASSERT_TRUE(WIFSIGNALED(liStatus));
            EXPECT_EQ(WTERMSIG(liStatus), lCase.mKilledBy);
        } else {
            ASSERT_TRUE(WIFEXITED(liStatus));
            EXPECT_EQ(WEXITSTATUS(liStatus), lCase.mExitCode);
        }
        EXPECT_EQ(LocalFlags(), static_cast<tcflag_t>(ECHO | ICANON)) << "terminal left raw";
    }
}

} // namespace
