#pragma once

#include <cstdint>
#include <string>

// Small helpers the companion programs share for their command lines:
// checked number parsing, the version line and usage errors. Every error
// goes to standard error as "PROGRAM: message".
class ToolOptions {
public:
    static constexpr const char* VERSION = "1.0.0";
    // Exit status of a wrong command line (2) and of a failure at run time (1).
    static constexpr int USAGE_ERROR = 2;
    static constexpr int RUN_ERROR = 1;

    // A decimal number from aiuMin to aiuMax, nothing else in the text.
    static bool ParseUnsigned(const char* apszText, uint64_t aiuMin, uint64_t aiuMax, uint64_t* apiuValue);
    // A non-negative number of seconds, fractions allowed ("2.5").
    static bool ParseSeconds(const char* apszText, double* apdValue);
    // One of the words, compared without regard to case; answers its index
    // or -1.
    static int ParseWord(const char* apszText, const char* const* apszWords, int aiCount);

    // As ParseUnsigned, printing "PROGRAM: OPTION: 'TEXT' is not a number
    // from MIN to MAX" on failure.
    static bool Unsigned(const char* apszProgram, const char* apszOption, const char* apszText, uint64_t aiuMin,
                         uint64_t aiuMax, uint64_t* apiuValue);
    static bool Seconds(const char* apszProgram, const char* apszOption, const char* apszText, double* apdValue);

    // "PROGRAM VERSION" on standard output.
    static void PrintVersion(const char* apszProgram);
    // Prints "PROGRAM: message" and the hint to --help on standard error;
    // answers USAGE_ERROR.
    static int UsageError(const char* apszProgram, const std::string& aMessage);
    // Prints "PROGRAM: message" on standard error; answers RUN_ERROR.
    static int RunError(const char* apszProgram, const std::string& aMessage);
};
