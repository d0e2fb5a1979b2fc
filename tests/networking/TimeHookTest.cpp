// Time is handed to each stack (and to the name-resolution daemon) as a
// clock object. A process-wide hook that swaps the clock or the sleep of
// every layer at once lets one tool's capture time leak into another stack
// and one test's fake time into the next, so none may come back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path SourceFolder()
{
    // tests/networking/TimeHookTest.cpp -> src
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "src";
}

struct Pattern {
    const char* mpszWhat;
    std::regex mRegex;
};

// Each line of the sources that matches one of the patterns.
std::vector<std::string> Matches(const std::vector<Pattern>& aPatterns)
{
    std::vector<std::string> lFound;
    for (const auto& lEntry : fs::recursive_directory_iterator(SourceFolder())) {
        const std::string lExtension = lEntry.path().extension().string();
        if (!lEntry.is_regular_file() || (lExtension != ".h" && lExtension != ".cpp"))
            continue;
        std::ifstream lIn(lEntry.path());
        std::string lLine;
        for (int liLine = 1; std::getline(lIn, lLine); ++liLine) {
            for (const Pattern& lPattern : aPatterns) {
                if (std::regex_search(lLine, lPattern.mRegex)) {
                    lFound.push_back(fs::relative(lEntry.path(), SourceFolder()).string() + ":" +
                                     std::to_string(liLine) + ": " + lPattern.mpszWhat + ": " + lLine);
                }
            }
        }
    }
    return lFound;
}

const std::vector<Pattern>& TimeHookPatterns()
{
    static const std::vector<Pattern> kPatterns = {
        {"static setter of a clock or a sleep",
         std::regex(R"(\bstatic\b[^;{]*\bSet\w*(Clock|Sleep|Pause|Pace|Now)\w*\s*\()")},
        {"process-wide clock or sleep", std::regex(R"(std::atomic<[^;]*>\s+(\w+::)?s\w*(Clock|Sleep|Pause|Pace|Now))")},
        {"process-wide clock or sleep", std::regex(R"(std::atomic<[^;>]*(Clock|Sleep|Pause|Pace)\w*Function\s*>)")},
        {"static clock or sleep function",
         std::regex(R"(\bstatic\b[^;(]*\b\w*(Clock|Sleep|Pause)\w*Function\s+\w+\s*[;={])")},
    };
    return kPatterns;
}

} // namespace

TEST(TimeHookTest, NoStaticClockOrSleepHookInTheSources)
{
    ASSERT_TRUE(fs::is_directory(SourceFolder())) << SourceFolder();
    for (const std::string& lFault : Matches(TimeHookPatterns()))
        ADD_FAILURE() << lFault;
}

// The patterns find the hooks this code base once had, and not the clocks
// that are handed around.
TEST(TimeHookTest, PatternsTellHooksFromHandedClocks)
{
    const struct {
        const char* mpszLine;
        bool mbHook;
    } kCases[] = {
        {"    static ClockFunction SetClockFunction(ClockFunction apfClock);", true},
        {"    static SleepFunction SetSleepFunction(SleepFunction apfSleep)", true},
        {"std::atomic<PFTLayer::ClockFunction> PFTLayer::sClockFunction{&MonotonicMs};", true},
        {"    static std::atomic<SleepFunction> sSleepFunction;", true},
        {"std::atomic<const CaptureLayer*> sClockSource{nullptr};", true},
        {"    static std::atomic<CaptureWriterLayer*> sPaced;", true},
        {"    void SetClock(MonotonicClock& aClock) { cpClock = &aClock; }", false},
        {"    MonotonicClock* cpClock = &MonotonicClock::Host();", false},
        {"    std::atomic<uint64_t> ciuClockMicros{0};", false},
        {"    static bool SetTimerSlack(unsigned long aiuNanoseconds);", false},
        {"    static MonotonicClock& Host();", false},
    };
    for (const auto& lCase : kCases) {
        bool lbMatched = false;
        for (const Pattern& lPattern : TimeHookPatterns())
            lbMatched = lbMatched || std::regex_search(std::string(lCase.mpszLine), lPattern.mRegex);
        EXPECT_EQ(lCase.mbHook, lbMatched) << lCase.mpszLine;
    }
}
