#pragma once

#include <string>

// Console output and key waits of the player. Every message is flushed at
// once: the spinner line has no line end, and a test or a pipe reading the
// output must see each line as it is printed.
class PlayerConsole {
public:
    // Exit statuses. A stage answers CONTINUE when the program goes on.
    static constexpr int EXIT_OK = 0;
    static constexpr int EXIT_FAILURE_STATUS = 1;
    static constexpr int CONTINUE = -1;

    static void Print(const char* apszFormat, ...) __attribute__((format(printf, 1, 2)));
    // The line, on a line of its own, as the last output: a thread still
    // printing while the program ends prints nothing after it.
    static void PrintLast(const std::string& aLine);
    static void WaitForKey();

    // Prints the message, waits for one key and answers EXIT_FAILURE_STATUS.
    static int FailWithKey(const char* apszFormat, ...) __attribute__((format(printf, 1, 2)));
    // Prints the message and answers EXIT_FAILURE_STATUS at once.
    static int Fail(const char* apszFormat, ...) __attribute__((format(printf, 1, 2)));

    // The message of the failure that ends the run, on one line without
    // the breaks around it; empty while there was none. Kept before the
    // key wait, so an ending that cuts the wait short still knows it.
    static std::string GetFailure();

    // True when the last output of Print left a line unfinished (the
    // spinner's carriage return too): a line of its own needs a break first.
    static bool IsLineOpen();
};
