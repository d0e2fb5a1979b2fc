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
    static constexpr int CONTINUE = -1;

    // Takes each message once it is formatted.
    using Writer = std::function<void(const std::string& aText)>;

    // Writes to standard output, flushed after every message.
    explicit PlayerConsole(KeySource& aKeys);
    // Writes with aWriter instead.
    PlayerConsole(KeySource& aKeys, Writer aWriter);
    PlayerConsole(const PlayerConsole&) = delete;
    PlayerConsole& operator=(const PlayerConsole&) = delete;

    void Print(const char* apszFormat, ...) __attribute__((format(printf, 2, 3)));
    // The line, on a line of its own, as the last output: a thread still
    // printing while the program ends prints nothing after it.
    void PrintLast(const std::string& aLine);
    void WaitForKey();

    // Prints the message, waits for one key and answers EXIT_FAILURE_STATUS.
    int FailWithKey(const char* apszFormat, ...) __attribute__((format(printf, 2, 3)));
    // Prints the message and answers EXIT_FAILURE_STATUS at once.
    int Fail(const char* apszFormat, ...) __attribute__((format(printf, 2, 3)));

    // The message of the failure that ends the run, on one line without
    // the breaks around it; empty while there was none. Kept before the
    // key wait, so an ending that cuts the wait short still knows it. Any
    // thread.
    std::string GetFailure();

    // True when the last output of Print left a line unfinished (the
    // spinner's carriage return too): a line of its own needs a break first.
    bool IsLineOpen();

private:
    // Under cOutputLock.
    void Write(const std::string& aText);
    void Put(const std::string& aText);
    void RecordFailure(const std::string& aText);
    std::string Marked(const std::string& aText) const;

    KeySource& cKeys;
    const Writer cWriter;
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
};
