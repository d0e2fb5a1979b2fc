#pragma once

// Sends what the process writes to standard output to /dev/null while the
// object lives, and gives standard output back on destruction. For work on
// one thread that calls code which prints, at a moment when no other thread
// prints: the descriptor is the whole process's.
class SilentOutput {
public:
    SilentOutput();
    ~SilentOutput();
    SilentOutput(const SilentOutput&) = delete;
    SilentOutput& operator=(const SilentOutput&) = delete;

private:
    int ciSaved = -1;
};
