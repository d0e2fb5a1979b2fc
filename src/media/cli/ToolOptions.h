#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// Small helpers the companion programs share for their command lines:
// checked number and word parsing, the common options, the positional
// arguments, the version line and usage errors. Every error goes to
// standard error as "PROGRAM: message".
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
    // As ParseWord, with the usage error "PROGRAM: OPTION: 'TEXT' is not
    // CHOICES" on failure.
    static bool Word(const char* apszProgram, const char* apszOption, const char* apszText,
                     const char* const* apszWords, int aiCount, const char* apszChoices, int* apiIndex);

    // The cases every program's option switch ends with: -h prints the help
    // and -V the version (exit status 0); ':' (a value missing) and anything
    // else (an unknown option) are usage errors. apszOptionText is the
    // option as written, argv[optind - 1]. Answers the exit status.
    static int OtherOption(const char* apszProgram, int aiOption, const char* apszOptionText,
                           void (*apPrintHelp)());
    // Checks the aiCount arguments left after the options: exactly one for
    // each entry of aMissing, which is the usage error printed when that
    // argument is not given ("no source given"). One too many prints
    // "unexpected argument 'TEXT'".
    static bool Positionals(const char* apszProgram, int aiCount, char* const* apszArguments,
                            std::initializer_list<const char*> aMissing);

    // "PROGRAM VERSION" on standard output.
    static void PrintVersion(const char* apszProgram);
    // Prints "PROGRAM: message" and the hint to --help on standard error;
    // answers USAGE_ERROR.
    static int UsageError(const char* apszProgram, const std::string& aMessage);
    // Prints "PROGRAM: message" on standard error; answers RUN_ERROR.
    static int RunError(const char* apszProgram, const std::string& aMessage);
};
