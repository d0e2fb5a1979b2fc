// The framework's folders form a stack: wire formats at the bottom, then
// the protocol layers, the transports, and the interfaces programs use.
// A file may include only from its own folder and the folders below it, so
// that a change low in the stack never needs anything above it. The same
// holds above the framework: the media library, then the programs.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::map<std::string, int> kRank = {
    {"wire", 0}, {"layers", 1}, {"transport", 2}, {"interface", 3}};

fs::path NetworkingSources()
{
    // tests/networking/LayeringTest.cpp -> src/networking
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "src" / "networking";
}

} // namespace

TEST(LayeringTest, EachFolderIncludesOnlyItselfAndTheFoldersBelow)
{
    const fs::path lRoot = NetworkingSources();
    ASSERT_TRUE(fs::is_directory(lRoot)) << lRoot;
    const std::regex lInclude(R"re(^\s*#\s*include\s*"networking/([^/"]+)/)re");
    std::vector<std::string> lFaults;
    size_t liuFiles = 0;
    for (const auto& lEntry : fs::recursive_directory_iterator(lRoot)) {
        if (!lEntry.is_regular_file()) {
            continue;
        }
        const fs::path lRelative = fs::relative(lEntry.path(), lRoot);
        const std::string lFolder = lRelative.begin()->string();
        const auto lOwn = kRank.find(lFolder);
        if (lOwn == kRank.end()) {
            lFaults.push_back(lRelative.string() + ": not in one of wire/, layers/, transport/, interface/");
            continue;
        }
        ++liuFiles;
        std::ifstream lIn(lEntry.path());
        std::string lLine;
        while (std::getline(lIn, lLine)) {
            std::smatch lMatch;
            if (!std::regex_search(lLine, lMatch, lInclude)) {
                continue;
            }
            const auto lUsed = kRank.find(lMatch[1].str());
            if (lUsed == kRank.end() || lUsed->second > lOwn->second) {
                lFaults.push_back(lRelative.string() + ": " + lLine);
            }
        }
    }
    EXPECT_GT(liuFiles, 0u);
    for (const std::string& lFault : lFaults) {
        ADD_FAILURE() << lFault;
    }
}

namespace {

fs::path Sources()
{
    return NetworkingSources().parent_path();
}

// The folder each file of src/ may include from, by its own top folder: the
// framework (and the host stand-ins under it), the media library over it,
// and the programs over both. No program includes another's folder, and
// the tools' folder holds only mains, which nobody includes.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"networking", {"networking", "drmutil", "rtos", "host"}},
    {"drmutil", {"networking", "drmutil", "rtos", "host"}},
    {"rtos", {"networking", "drmutil", "rtos", "host"}},
    {"host", {"networking", "drmutil", "rtos", "host"}},
    {"media", {"networking", "drmutil", "rtos", "host", "media"}},
    {"player", {"networking", "drmutil", "rtos", "host", "media", "player"}},
    {"tools", {"networking", "drmutil", "rtos", "host", "media"}},
};

} // namespace

TEST(LayeringTest, ProgramsStandOnTheMediaLibraryWhichStandsOnTheFramework)
{
    const fs::path lRoot = Sources();
    ASSERT_TRUE(fs::is_directory(lRoot / "media")) << lRoot;
    const std::regex lInclude(R"re(^\s*#\s*include\s*"([^/"]+)/)re");
    std::vector<std::string> lFaults;
    std::set<std::string> lSeen;
    for (const auto& lEntry : fs::recursive_directory_iterator(lRoot)) {
        const std::string lExtension = lEntry.path().extension().string();
        if (!lEntry.is_regular_file() || (lExtension != ".cpp" && lExtension != ".h")) {
            continue;
        }
        const fs::path lRelative = fs::relative(lEntry.path(), lRoot);
        const std::string lFolder = lRelative.begin()->string();
        const auto lAllowed = kMayInclude.find(lFolder);
        if (lAllowed == kMayInclude.end()) {
            lFaults.push_back(lRelative.string() + ": in no known folder of src/");
            continue;
        }
        lSeen.insert(lFolder);
        std::ifstream lIn(lEntry.path());
        std::string lLine;
        while (std::getline(lIn, lLine)) {
            std::smatch lMatch;
            if (std::regex_search(lLine, lMatch, lInclude) && lAllowed->second.count(lMatch[1].str()) == 0) {
                lFaults.push_back(lRelative.string() + ": " + lLine);
            }
        }
    }
    // A rule over folders that are not there would pass for nothing.
    for (const auto& lRule : kMayInclude) {
        EXPECT_EQ(lSeen.count(lRule.first), 1u) << "no source in src/" << lRule.first;
    }
    for (const std::string& lFault : lFaults) {
        ADD_FAILURE() << lFault;
    }
}

// The player is built from the framework, the part of the media library
// without captures and the capture reading it plays a capture with: the
// capture writer is not in its binary, and libpcap is loaded only when a
// capture is opened, never linked.
TEST(LayeringTest, ThePlayerBinaryWritesNoCaptureAndLinksNoLibpcap)
{
    const fs::path lPlayer = fs::path(TEST_BIN_DIR) / "mdiplayer";
    std::ifstream lIn(lPlayer, std::ios::binary);
    ASSERT_TRUE(lIn) << lPlayer;
    const std::string lBytes((std::istreambuf_iterator<char>(lIn)), std::istreambuf_iterator<char>());
    ASSERT_NE(lBytes.find("PlayerApplication"), std::string::npos) << "the binary keeps its symbols";
    for (const char* lpszName : {"CaptureWriterLayer", "CaptureAddress", "MdiSource", "MdiSink"}) {
        EXPECT_EQ(lBytes.find(lpszName), std::string::npos) << lpszName;
    }
    const std::string lCommand = "readelf -d '" + lPlayer.string() + "' 2>/dev/null";
    std::FILE* lpPipe = popen(lCommand.c_str(), "r");
    ASSERT_NE(lpPipe, nullptr);
    std::string lDynamic;
    char lszBuffer[512];
    while (std::fgets(lszBuffer, sizeof lszBuffer, lpPipe) != nullptr) {
        lDynamic += lszBuffer;
    }
    if (pclose(lpPipe) != 0 || lDynamic.find("NEEDED") == std::string::npos) {
        GTEST_SKIP() << "readelf cannot show the binary's needed libraries";
    }
    EXPECT_EQ(lDynamic.find("libpcap"), std::string::npos) << lDynamic;
}

namespace {

// The parts of the media library, as its libraries are built: the core
// (recordings, analysis, the command-line helpers), capture reading and
// capture writing over it, the tools' sources and destinations over those,
// the programs' commands on top.
std::string MediaPart(const fs::path& aRelative)
{
    const std::string lFolder = aRelative.begin()->string();
    if (lFolder == "capture") {
        const std::string lStem = aRelative.stem().string();
        return lStem == "CaptureWriterLayer" || lStem == "CaptureAddress" ? "capture writing" : "capture reading";
    }
    if (lFolder == "endpoint") {
        return lFolder;
    }
    if (lFolder == "cli" && aRelative.stem().string().ends_with("Command")) {
        return "command";
    }
    return "core";
}

const std::map<std::string, std::set<std::string>> kMediaMayInclude = {
    {"core", {"core"}},
    {"capture reading", {"core", "capture reading"}},
    {"capture writing", {"core", "capture reading", "capture writing"}},
    {"endpoint", {"core", "capture reading", "capture writing", "endpoint"}},
    {"command", {"core", "capture reading", "capture writing", "endpoint", "command"}},
    // The player links the core and capture reading, to play a capture.
    {"player", {"core", "capture reading"}},
};

} // namespace

TEST(LayeringTest, TheMediaCoreIncludesNoCaptureCodeAndThePlayerNoCaptureWriting)
{
    const fs::path lRoot = Sources();
    const std::regex lInclude(R"re(^\s*#\s*include\s*"media/([^"]+)")re");
    std::vector<std::string> lFaults;
    for (const char* lpszFolder : {"media", "player"}) {
        for (const auto& lEntry : fs::recursive_directory_iterator(lRoot / lpszFolder)) {
            if (!lEntry.is_regular_file() || lEntry.path().extension() == ".txt") {
                continue;
            }
            const fs::path lRelative = fs::relative(lEntry.path(), lRoot / lpszFolder);
            const std::string lPart = std::string(lpszFolder) == "player" ? "player" : MediaPart(lRelative);
            const std::set<std::string>& lAllowed = kMediaMayInclude.at(lPart);
            std::ifstream lIn(lEntry.path());
            std::string lLine;
            while (std::getline(lIn, lLine)) {
                std::smatch lMatch;
                if (std::regex_search(lLine, lMatch, lInclude) &&
                    lAllowed.count(MediaPart(fs::path(lMatch[1].str()))) == 0) {
                    lFaults.push_back(std::string(lpszFolder) + "/" + lRelative.string() + " (" + lPart + "): " + lLine);
                }
            }
        }
    }
    for (const std::string& lFault : lFaults) {
        ADD_FAILURE() << lFault;
    }
}
