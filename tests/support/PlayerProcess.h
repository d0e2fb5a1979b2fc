#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// A program under test run as a child process in the current directory:
// keys go to its standard input (a pipe, or a pseudo terminal that is the
// child's controlling terminal), its standard output and error are
// collected. The destructor kills a child that is still running.
class PlayerProcess {
public:
    enum class Input { PIPE, TERMINAL };

    PlayerProcess() = default;
    ~PlayerProcess();
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    // Starts aProgram with the arguments. False if it could not be started
    // (or, with TERMINAL, no pseudo terminal could be had).
    bool Start(const std::string& aProgram, const std::vector<std::string>& aArguments = {},
               Input aInput = Input::PIPE);

    // Types keys; CloseInput ends the input of a PIPE child.
    void Send(const std::string& aKeys);
    void CloseInput();
    // Stops reading the child's standard output: its next write there fails
    // (or raises SIGPIPE), as when a log reader has gone.
    void CloseOutput();
    void Signal(int aiSignal);

    // Collects output until aText has appeared in standard output (at or
    // after aiuFrom) or the time is up. Answers whether it appeared.
    bool WaitForOutput(const std::string& aText, int aiTimeoutMs, size_t aiuFrom = 0);
    // Collects output until the child ends. Answers its exit code, 128 +
    // the signal that ended it, or -1 when it was still running after
    // aiTimeoutMs (it is then killed).
    int Wait(int aiTimeoutMs);
    // True while the child runs (collects what it printed so far).
    bool Running();

    // The child's process id; -1 before Start.
    pid_t Pid() const { return cChild; }
    const std::string& Output() const { return cOutput; }
    const std::string& Errors() const { return cErrors; }
    // True when a sanitizer build of the program reported a fault.
    bool SanitizerReported() const;
    // Echo and canonical-mode flags of the child's terminal (TERMINAL only).
    unsigned TerminalLocalFlags() const;

private:
    // Reads what is there, waiting at most aiTimeoutMs; false at the end of
    // both outputs.
    bool Collect(int aiTimeoutMs);
    bool Reap(int aiOptions);

    pid_t cChild = -1;
    int ciStatus = -1;
    int cInput = -1;
    int cOutputFd = -1;
    int cErrorFd = -1;
    int cTerminalSlave = -1;
    std::string cOutput;
    std::string cErrors;
};
