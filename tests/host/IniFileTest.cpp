/*
 * Checks which files IniFile agrees to load and how two rule sets read the same text. Each test
 * writes its files into the fixture's temporary directory, loads them through a fresh IniFile and
 * looks up one key with Find.
 */
#include "host/IniFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the rules table below shows, kProfile keeps the first of repeated names, strips quotes and
// leaves a semicolon or hash after a value in place. kStore takes the last of repeated names,
// keeps quotes and cuts a comment that follows a blank.
constexpr IniFile::Rules kProfile{IniFile::Comments::LINE_START_SEMICOLON, false, true};
constexpr IniFile::Rules kStore{IniFile::Comments::HASH_OR_SEMICOLON_AFTER_BLANK, true, false};

class IniFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& aName, const std::string& aText)
    {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the path is returned.
        std::ofstream(cDir.File(aName), std::ios::binary) << aText;
        return cDir.File(aName);
    }
    TempDir cDir;
};

// Only a small regular file is read: anything else must neither hang
// start-up (a FIFO) nor grow the program without bound (a link to a device).
TEST_F(IniFileTest, OnlySmallRegularFilesAreRead)
{
    const std::string lSection = "[S]\nKey=v\n";
    Write("plain.ini", lSection);
    // Exactly the largest size allowed: the section is 10 characters, the hash and the final line
    // end add 2, and the x's fill the remaining MAX_FILE_SIZE - 12.
    Write("limit.ini", lSection + "#" + std::string(IniFile::MAX_FILE_SIZE - lSection.size() - 2, 'x') + "\n");
    // Ten bytes over the limit, with the key at the very start, so a loader that merely cut the
    // file short would still find it.
    Write("over.ini", lSection + std::string(IniFile::MAX_FILE_SIZE, ' '));
    // A link to a regular file must load, while the device links below are refused: what counts is
    // the target, not the link.
    ASSERT_EQ(symlink(cDir.File("plain.ini").c_str(), cDir.File("link.ini").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", cDir.File("zero.ini").c_str()), 0);
    ASSERT_EQ(symlink("/dev/urandom", cDir.File("random.ini").c_str()), 0);
    ASSERT_EQ(mkfifo(cDir.File("fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(cDir.File("dir.ini").c_str(), 0700), 0);
    const struct {
        const char* mName;
        IniFile::LoadResult meResult;
        const char* mReason;
    } kCases[] = {
        {"plain.ini", IniFile::LoadResult::LOADED, ""},
        {"limit.ini", IniFile::LoadResult::LOADED, ""},
        {"link.ini", IniFile::LoadResult::LOADED, ""},
        {"absent.ini", IniFile::LoadResult::ABSENT, ""},
        {"over.ini", IniFile::LoadResult::REFUSED, "larger than 65536 bytes"},
        {"zero.ini", IniFile::LoadResult::REFUSED, "not a regular file"},
        {"random.ini", IniFile::LoadResult::REFUSED, "not a regular file"},
        {"fifo.ini", IniFile::LoadResult::REFUSED, "not a regular file"},
        {"dir.ini", IniFile::LoadResult::REFUSED, "not a regular file"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        IniFile lFile(kProfile);
        std::string lReason;
        EXPECT_EQ(lFile.Load(cDir.File(lCase.mName).c_str(), &lReason), lCase.meResult);
        EXPECT_EQ(lReason, lCase.mReason);
        std::string lValue;
        // Only a loaded file may yield the key; after a refusal nothing of the content may be left
        // to find.
        EXPECT_EQ(lFile.Find("S", "Key", &lValue), lCase.meResult == IniFile::LoadResult::LOADED);
    }
}

// The same line read by the two rules.
TEST_F(IniFileTest, TheTwoRulesDifferInCommentsRepeatsAndQuotes)
{
    // A null expectation means the key is not found, while an empty string means it is found with
    // an empty value, as kStore reads the "comment only" line.
    const struct {
        const char* mName;
        const char* mText;
        const char* mProfile; // nullptr: absent
        const char* mStore;
    } kCases[] = {
        {"semicolon after a value", "[S]\nKey = 4 ; three\n", "4 ; three", "4"},
        {"hash after a value", "[S]\nKey = 4 # x\n", "4 # x", "4"},
        {"tab before the comment", "[S]\nKey = 4\t;x\n", "4\t;x", "4"},
        {"no blank before it", "[S]\nKey = a;b#c\n", "a;b#c", "a;b#c"},
        {"semicolon line", "[S]\n; Key = 1\nKey = 2\n", "2", "2"},
        {"hash line", "[S]\n# Key = 1\nKey = 2\n", "2", "2"},
        {"hash line with the name", "[S]\n#Key = 1\n", nullptr, nullptr},
        {"comment after a section", "[S] ; the one\nKey = 2\n", "2", "2"},
        {"repeated name", "[S]\nKey = 1\nKey = 2\n", "1", "2"},
        {"quotes", "[S]\nKey = \"a b\"\n", "a b", "\"a b\""},
        {"comment only", "[S]\nKey = # nothing\n", "# nothing", ""},
        {"section without a bracket ends the section", "[S]\n[T\nKey = 1\n", nullptr, nullptr},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        const std::string lPath = Write("rules.ini", lCase.mText);
        for (const auto& [lRules, lExpected] : {std::pair{kProfile, lCase.mProfile}, std::pair{kStore, lCase.mStore}}) {
            IniFile lFile(lRules);
            std::string lReason;
            ASSERT_EQ(lFile.Load(lPath.c_str(), &lReason), IniFile::LoadResult::LOADED);
            std::string lValue = "untouched";
            // The files spell the names "S" and "Key", so this lookup also checks that case does
            // not matter. A failed Find must leave lValue as it was.
            EXPECT_EQ(lFile.Find("s", "KEY", &lValue), lExpected != nullptr);
            EXPECT_EQ(lValue, lExpected != nullptr ? lExpected : "untouched");
        }
    }
}

} // namespace
