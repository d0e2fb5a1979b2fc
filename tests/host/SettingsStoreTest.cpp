#include "host/SettingsStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kKey = "SOFTWARE\\VANTREL\\Drm\\Settings";
const char* kName = "PftSupportedErrors";

class SettingsStoreTest : public ::testing::Test {
protected:
    void Write(const std::string& aText)
    {
        std::ofstream(cDir.File("drm-settings.conf")) << aText;
    }
    std::string Path() const { return cDir.File("drm-settings.conf"); }
    TempDir cDir;
};

} // namespace

TEST_F(SettingsStoreTest, ReadsTheValueUnderItsKey)
{
    struct Case {
        const char* name;
        const char* text;
        bool found;
        uint32_t value;
    } cases[] = {
        {"plain", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=3\n", true, 3},
        {"blanks, comments, other keys and values",
         "# FEC strength\n[Other]\nPftSupportedErrors=6\n\n[ SOFTWARE\\VANTREL\\Drm\\Settings ]\n"
         "; note\nSomethingElse = 9\n  PftSupportedErrors  =  5  \r\n",
         true, 5},
        {"case of key and name ignored", "[software\\vantrel\\drm\\settings]\npftsupportederrors=2", true, 2},
        {"hexadecimal", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=0x1F\n", true, 31},
        {"largest 32-bit value", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=4294967295\n", true,
         4294967295u},
        {"last line wins", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=2\nPftSupportedErrors=4\n",
         true, 4},
        {"value under another key only", "[Other]\nPftSupportedErrors=3\n", false, 0},
        {"value before any key", "PftSupportedErrors=3\n[SOFTWARE\\VANTREL\\Drm\\Settings]\n", false, 0},
        {"no value", "[SOFTWARE\\VANTREL\\Drm\\Settings]\n", false, 0},
        {"not a number", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=three\n", false, 0},
        {"trailing junk", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=3x\n", false, 0},
        {"negative", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=-1\n", false, 0},
        {"empty", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=\n", false, 0},
        {"past 32 bits", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=4294967296\n", false, 0},
        {"bare 0x", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=0x\n", false, 0},
        {"comment after the value", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors = 4 ; three\n", true, 4},
        {"hash comment after the value", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors = 4 # x\n", true, 4},
        {"comment after the key", "[SOFTWARE\\VANTREL\\Drm\\Settings] # FEC\nPftSupportedErrors = 6\n", true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.text);
        uint32_t v = 12345;
        EXPECT_EQ(SettingsStore::ReadUInt32From(Path(), kKey, kName, &v), c.found);
        EXPECT_EQ(v, c.found ? c.value : 12345u);
    }
}

// What a user should hear of is described in one line; what is simply not
// there is not a problem.
TEST_F(SettingsStoreTest, UnusableFilesAndValuesAreNamed)
{
    ASSERT_EQ(symlink("/dev/zero", cDir.File("zero.conf").c_str()), 0);
    const struct {
        const char* name;
        const char* text; // nullptr: the file is a link to /dev/zero
        std::string problem;
        uint32_t value;   // 12345: left untouched
    } cases[] = {
        {"value that is no number", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors = three\n",
         "settings store \"" + Path() +
             "\": \"PftSupportedErrors\" value \"three\" is not a number from 0 to 4294967295; it is ignored", 12345},
        {"comment without a blank before it", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors = 4;x\n",
         "settings store \"" + Path() +
             "\": \"PftSupportedErrors\" value \"4;x\" is not a number from 0 to 4294967295; it is ignored", 12345},
        {"device", nullptr,
         "settings store \"" + cDir.File("zero.conf") + "\": not a regular file; it is ignored", 12345},
        {"no value", "[SOFTWARE\\VANTREL\\Drm\\Settings]\n", "", 12345},
        {"good value", "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors = 2\n", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.text != nullptr ? Path() : cDir.File("zero.conf");
        if (c.text != nullptr)
            Write(c.text);
        uint32_t v = 12345;
        std::string problem = "stale";
        SettingsStore::ReadUInt32From(path, kKey, kName, &v, &problem);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(v, c.value);
    }
}

// Every PFT layer reads the store; the user hears of a problem once.
TEST_F(SettingsStoreTest, AProblemIsPrintedOncePerProcess)
{
    const char* old = std::getenv(SettingsStore::PATH_VARIABLE);
    std::string saved = old ? old : "";
    Write("[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors = many\n");
    setenv(SettingsStore::PATH_VARIABLE, Path().c_str(), 1);
    testing::internal::CaptureStderr();
    uint32_t v = 9;
    EXPECT_FALSE(SettingsStore::ReadUInt32(kKey, kName, &v));
    EXPECT_FALSE(SettingsStore::ReadUInt32(kKey, kName, &v));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "warning: settings store \"" + Path() +
                          "\": \"PftSupportedErrors\" value \"many\" is not a number from 0 to 4294967295; it is "
                          "ignored\n");
    EXPECT_EQ(v, 9u);
    if (old)
        setenv(SettingsStore::PATH_VARIABLE, saved.c_str(), 1);
    else
        unsetenv(SettingsStore::PATH_VARIABLE);
}

TEST_F(SettingsStoreTest, MissingFileIsNotAStore)
{
    uint32_t v = 7;
    EXPECT_FALSE(SettingsStore::ReadUInt32From(cDir.File("absent.conf"), kKey, kName, &v));
    EXPECT_EQ(v, 7u);
}

TEST_F(SettingsStoreTest, LongLinesAreReadWhole)
{
    // A line longer than the reader's chunk must not turn its tail into a
    // line of its own.
    std::string longComment = "# " + std::string(2000, 'x') + " PftSupportedErrors=6\n";
    Write(std::string("[SOFTWARE\\VANTREL\\Drm\\Settings]\n") + longComment + "PftSupportedErrors=2\n");
    uint32_t v = 0;
    ASSERT_TRUE(SettingsStore::ReadUInt32From(Path(), kKey, kName, &v));
    EXPECT_EQ(v, 2u);
}

TEST_F(SettingsStoreTest, EnvironmentVariableChoosesTheFile)
{
    const char* old = std::getenv(SettingsStore::PATH_VARIABLE);
    std::string saved = old ? old : "";

    unsetenv(SettingsStore::PATH_VARIABLE);
    // The project's own folder, unless this machine has only a store at the
    // old place.
    if (access(SettingsStore::OLD_PATH, F_OK) != 0) {
        EXPECT_EQ(SettingsStore::Path(), "/etc/mdiplayer/drm-settings.conf");
    }
    setenv(SettingsStore::PATH_VARIABLE, "", 1);
    EXPECT_EQ(SettingsStore::Path(), SettingsStore::DEFAULT_PATH);

    Write("[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=6\n");
    setenv(SettingsStore::PATH_VARIABLE, Path().c_str(), 1);
    EXPECT_EQ(SettingsStore::Path(), Path());
    uint32_t v = 0;
    EXPECT_TRUE(SettingsStore::ReadUInt32(kKey, kName, &v));
    EXPECT_EQ(v, 6u);

    if (old)
        setenv(SettingsStore::PATH_VARIABLE, saved.c_str(), 1);
    else
        unsetenv(SettingsStore::PATH_VARIABLE);
}

// An install that has its store at the old place keeps it until a store
// is put at the new one; a variable always wins.
TEST_F(SettingsStoreTest, TheOldPlaceIsReadOnlyWhereTheNewOneIsMissing)
{
    const std::string lNew = cDir.File("new.conf");
    const std::string lOld = cDir.File("old.conf");
    const std::string lChosen = cDir.File("chosen.conf");
    struct Case {
        const char* name;
        bool newThere;
        bool oldThere;
        const char* variable;
        std::string expected;
    } cases[] = {
        {"neither there", false, false, nullptr, lNew},
        {"only the old one", false, true, nullptr, lOld},
        {"only the new one", true, false, nullptr, lNew},
        {"both: the new one", true, true, nullptr, lNew},
        {"empty variable as none", false, true, "", lOld},
        {"the variable", true, true, lChosen.c_str(), lChosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(lNew.c_str());
        unlink(lOld.c_str());
        if (c.newThere)
            std::ofstream(lNew) << "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=4\n";
        if (c.oldThere)
            std::ofstream(lOld) << "[SOFTWARE\\VANTREL\\Drm\\Settings]\nPftSupportedErrors=5\n";
        EXPECT_EQ(SettingsStore::ChoosePath(c.variable, lNew, lOld), c.expected);
    }
    // A store at the new place that cannot be read is reported, not passed
    // over for the old one.
    unlink(lNew.c_str());
    ASSERT_EQ(mkdir(lNew.c_str(), 0700), 0);
    EXPECT_EQ(SettingsStore::ChoosePath(nullptr, lNew, lOld), lNew);
    rmdir(lNew.c_str());
}
