// The framework's folders form a stack: wire formats at the bottom, then
// the protocol layers, the transports, and the interfaces programs use.
// A file may include only from its own folder and the folders below it, so
// that a change low in the stack never needs anything above it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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
