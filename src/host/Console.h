#pragma once

// Keyboard and process-end services of the console.
//
// While standard input is a terminal in the foreground, it is switched to
// raw mode (no echo, no line buffering; Ctrl-C still signals) and restored
// on every way out: return from main, exit(), Console::Exit, the signals
// that end the program and the fatal ones.
//
// When standard input is not a terminal, keys are the bytes read from it,
// and its end counts as a key (GetKey answers END_OF_INPUT from then on),
// so that waiting for a key never hangs a script.
class Console {
public:
    static constexpr int END_OF_INPUT = -1;

    // Prepares the console; the key calls do it themselves on first use.
    // Call it before the first output so typed keys are never echoed.
    static void Begin();

    // True when a key is waiting (or the input has ended).
    static bool KeyHit();

    // Reads one key without echo, waiting for it: 0..255, or END_OF_INPUT.
    static int GetKey();

    // Puts the terminal back the way it was found. Safe in a signal
    // handler; does nothing when nothing was changed.
    static void RestoreTerminal();

    // SIGINT, SIGTERM and SIGHUP end the process through Exit(aiStatus).
    // Must be called before any other thread starts: the signals are
    // blocked here so that every later thread inherits the mask, and one
    // thread of our own waits for them.
    static void EndOnSignals(int aiStatus);
    // Run on that thread before such a signal ends the process, with the
    // signal and the status EndOnSignals was given; its answer is the exit
    // status. Null (the default) ends with the given status at once.
    using SignalEnding = int (*)(int aiSignal, int aiStatus);
    static void SetSignalEnding(SignalEnding apfEnding);
    // Run on that thread for each SIGHUP instead of ending the process,
    // while set (a service without a terminal re-reads its settings).
    // Null (the default) lets SIGHUP end it as before.
    using Hangup = void (*)();
    static void SetHangup(Hangup apfHangup);

    // A write to a closed output (a pipe whose reader has gone) fails with
    // EPIPE instead of ending the process by SIGPIPE.
    static void IgnoreBrokenPipe();

    // Flushes standard output and error, restores the terminal and ends
    // the process at once (quick_exit: only its own handlers, such as the
    // error trace's flush, run). No static destructor runs, so threads that
    // are still working never see their objects torn down under them.
    [[noreturn]] static void Exit(int aiStatus);
};
