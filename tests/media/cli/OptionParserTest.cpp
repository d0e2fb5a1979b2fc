#include "media/cli/OptionParser.h"

#include <gtest/gtest.h>

#include "media/cli/ToolOptions.h"

#include <string>
#include <vector>

namespace {

int sHelpPrinted = 0;
void PrintHelp()
{
    ++sHelpPrinted;
}

struct Parsed {
    int status = 0;
    uint64_t count = 0;
    bool quiet = false;
    bool force = false;
    std::vector<std::string> arguments;
    std::string out;
    std::string errors;
};

// A program with -n N, -q, --force (long only) and two arguments.
Parsed Parse(std::vector<std::string> aArguments)
{
    Parsed lParsed;
    OptionParser lParser("prog", PrintHelp);
    lParser.Add("count", 'n', true, [&lParsed](const char* apszValue) {
        return ToolOptions::Unsigned("prog", "--count", apszValue, 1, 9, &lParsed.count);
    });
    lParser.Flag("quiet", 'q', &lParsed.quiet);
    lParser.Flag("force", 0, &lParsed.force);
    aArguments.insert(aArguments.begin(), "prog");
    std::vector<char*> lArgv;
    for (std::string& lArgument : aArguments) {
        lArgv.push_back(lArgument.data());
    }
    lArgv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    lParsed.status = lParser.Parse(static_cast<int>(aArguments.size()), lArgv.data(), {"no source given", "no destination given"},
                                   &lParsed.arguments);
    lParsed.out = testing::internal::GetCapturedStdout();
    lParsed.errors = testing::internal::GetCapturedStderr();
    return lParsed;
}

// Options anywhere among the arguments, long and short forms alike; every
// refusal is a usage error with the program's message, and help and version
// end the program with 0.
TEST(OptionParserTest, ParsesOptionsAndArgumentsOrSaysWhy)
{
    const std::string kHint = "Try 'prog --help' for more information.\n";
    const struct {
        std::vector<std::string> arguments;
        int status;
        uint64_t count;
        bool quiet, force;
        std::vector<std::string> positionals;
        std::string errors;
    } kCases[] = {
        {{"a", "b"}, -1, 0, false, false, {"a", "b"}, ""},
        {{"-n", "3", "a", "-q", "b", "--force"}, -1, 3, true, true, {"a", "b"}, ""},
        {{"--count=4", "--quiet", "a", "b"}, -1, 4, true, false, {"a", "b"}, ""},
        {{"-qn5", "a", "b"}, -1, 5, true, false, {"a", "b"}, ""},
        {{"-n", "0", "a", "b"}, 2, 0, false, false, {}, "prog: --count: '0' is not a number from 1 to 9\n"},
        {{"a", "b", "-n"}, 2, 0, false, false, {}, "prog: option '-n' needs a value\n" + kHint},
        {{"a", "b", "--count"}, 2, 0, false, false, {}, "prog: option '--count' needs a value\n" + kHint},
        {{"--what", "a", "b"}, 2, 0, false, false, {}, "prog: unknown option '--what'\n" + kHint},
        {{"-x", "a", "b"}, 2, 0, false, false, {}, "prog: unknown option '-x'\n" + kHint},
        {{"--force=1", "a", "b"}, 2, 0, false, false, {}, "prog: unknown option '--force=1'\n" + kHint},
        {{"a"}, 2, 0, false, false, {}, "prog: no destination given\n" + kHint},
        {{}, 2, 0, false, false, {}, "prog: no source given\n" + kHint},
        {{"a", "b", "c"}, 2, 0, false, false, {}, "prog: unexpected argument 'c'\n" + kHint},
        {{"a", "--", "-b"}, -1, 0, false, false, {"a", "-b"}, ""},
    };
    for (const auto& c : kCases) {
        std::string lName;
        for (const std::string& lArgument : c.arguments) {
            lName += lArgument + " ";
        }
        SCOPED_TRACE(lName);
        const Parsed lParsed = Parse(c.arguments);
        EXPECT_EQ(lParsed.status, c.status);
        EXPECT_EQ(lParsed.errors, c.errors);
        EXPECT_EQ(lParsed.out, "");
        if (c.status < 0) {
            EXPECT_EQ(lParsed.count, c.count);
            EXPECT_EQ(lParsed.quiet, c.quiet);
            EXPECT_EQ(lParsed.force, c.force);
            EXPECT_EQ(lParsed.arguments, c.positionals);
        }
    }

    sHelpPrinted = 0;
    EXPECT_EQ(Parse({"--help"}).status, 0);
    EXPECT_EQ(Parse({"a", "-h", "-n", "0"}).status, 0) << "help before what follows it";
    EXPECT_EQ(sHelpPrinted, 2);
    const Parsed lVersion = Parse({"-V"});
    EXPECT_EQ(lVersion.status, 0);
    EXPECT_EQ(lVersion.out, std::string("prog ") + ToolOptions::VERSION + "\n");
}

} // namespace
