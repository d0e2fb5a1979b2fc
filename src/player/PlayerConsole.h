#pragma once

#include <functional>
#include <mutex>
#include <string>

class KeySource;

// Console output and key waits of the player. Every message is written
// whole and at once: the spinner line has no line end, and a test or a pipe
// reading the output must see each line as it is printed.
class PlayerConsole {
public:
    // Exit statuses. A stage answers CONTINUE when the program goes on.
    static constexpr int EXIT_OK = 0;
    static constexpr int EXIT_FAILURE_STATUS = 1;
    // The settings or the recording cannot work: starting again would fail
    // the same way (the service unit does not restart on it).
    static constexpr int EXIT_SETUP_STATUS = 78;
    static constexpr int CONTINUE = -1;

    // What a failure is owed to: the run (the network, the destination) or
    // the set-up, which only an operator can mend.
    enum class Blame { RUN, SETUP };

    // Takes each message once it is formatted.
    using Writer = std::function<void(const std::string& aText)>;

    // Writes to standard output, flushed after every message, and the
    // cause lines to standard error.
    explicit PlayerConsole(KeySource& aKeys);
    // Writes with aWriter and aCauseWriter instead; a null cause writer
    // writes them to standard error.
    PlayerConsole(KeySource& aKeys, Writer aWriter, Writer aCauseWriter = nullptr);
    PlayerConsole(const PlayerConsole&) = delete;
    PlayerConsole& operator=(const PlayerConsole&) = delete;

    void Print(const char* apszFormat, ...) __attribute__((format(printf, 2, 3)));
    // The line, on a line of its own, as the last output: a thread still
    // printing while the program ends prints nothing after it.
    void PrintLast(const std::string& aLine);
    void WaitForKey();

    // Why the next failure happens, in words, and whom it is owed to. The
    // failure's message stays as it is; the cause goes on a line of its own
    // on standard error.
    void SetCause(Blame aeBlame, const std::string& aCause);

    // Prints the message, puts the cause line out, waits for one key and
    // answers the failure's exit status: EXIT_SETUP_STATUS when the cause
    // set blames the set-up, else EXIT_FAILURE_STATUS. Without a cause set,
    // the cause line is the message itself.
    int FailWithKey(const char* apszFormat, ...) __attribute__((format(printf, 2, 3)));
    // The same without the key wait.
    int Fail(const char* apszFormat, ...) __attribute__((format(printf, 2, 3)));

    // One line on standard error, "mdiplayer: " before it: every line the
    // player writes there goes through here.
    void WriteCauseLine(const std::string& aText);

    // The message of the failure that ends the run, on one line without
    // the breaks around it; empty while there was none. Kept before the
    // key wait, so an ending that cuts the wait short still knows it. Any
    // thread.
    std::string GetFailure();
    // The cause of that failure in words; empty while there was none.
    std::string GetCause();
    // Its exit status; EXIT_FAILURE_STATUS while there was none.
    int GetFailureStatus();

    // True when the last output of Print left a line unfinished (the
    // spinner's carriage return too): a line of its own needs a break first.
    bool IsLineOpen();

private:
    // Under cOutputLock.
    void Write(const std::string& aText);
    void Put(const std::string& aText);
    // Keeps the failure and puts its cause line out; answers its status.
    int RecordFailure(const std::string& aText);
    std::string Marked(const std::string& aText) const;

    KeySource& cKeys;
    const Writer cWriter;
    const Writer cCauseWriter;
    bool cbStandardOutput = false;
    // Every message is written whole under this lock, and none after the
    // last.
    std::mutex cOutputLock;
    bool cbClosed = false;
    bool cbLineOpen = false;
    // Written by the main thread, read by the one that ends the program on
    // a signal.
    std::mutex cFailureLock;
    std::string cFailure;
    std::string cCause;
    std::string cPendingCause;
    Blame ceBlame = Blame::RUN;
    int ciFailureStatus = EXIT_FAILURE_STATUS;
};
