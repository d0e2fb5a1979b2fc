#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// The option loop the companion programs share (getopt_long, with the
// messages of ToolOptions): each program lists its options with what each
// does to its settings, then the positional arguments it needs. -h and -V
// are always there.
class OptionParser {
public:
    // Takes the option's value (null for an option without one); false
    // when the value is refused, after saying why on standard error.
    using Handler = std::function<bool(const char* apszValue)>;

    // apPrintHelp prints the program's help text on standard output.
    OptionParser(const char* apszProgram, void (*apPrintHelp)());

    // aShort 0: a long option only.
    void Add(const char* apszLong, char acShort, bool abValue, Handler aHandler);
    // An option without a value that sets a flag.
    void Flag(const char* apszLong, char acShort, bool* apbFlag);

    // Parses the whole command line; the positional arguments, one for each
    // entry of aMissing (the usage error when it is not given), land in
    // *apArguments. Answers -1 when the program goes on, else the exit
    // status it ends with at once: 0 after --help or --version, or a usage
    // error.
    int Parse(int aiArgc, char* apszArgv[], std::initializer_list<const char*> aMissing,
              std::vector<std::string>* apArguments);

private:
    struct Entry {
        const char* mpszLong;
        int miCode;
        bool mbValue;
        Handler mHandler;
    };
    const char* cpszProgram;
    void (*cpPrintHelp)();
    std::vector<Entry> cEntries;
    int ciNextLongOnly = 256;
};
