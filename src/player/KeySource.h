#pragma once

// The keys the user types: in the program, the console's, read without
// echo.
class KeySource {
public:
    static constexpr int END_OF_INPUT = -1;

    virtual ~KeySource() = default;

    // True when a key is waiting (or the input has ended).
    virtual bool KeyHit() = 0;
    // Reads one key, waiting for it: 0..255, or END_OF_INPUT once the
    // input has ended, so that a wait never hangs a script.
    virtual int GetKey() = 0;
};
