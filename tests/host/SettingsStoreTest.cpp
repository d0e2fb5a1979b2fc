#include "host/SettingsStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.text);
        uint32_t v = 12345;
        EXPECT_EQ(SettingsStore::ReadUInt32From(Path(), kKey, kName, &v), c.found);
        EXPECT_EQ(v, c.found ? c.value : 12345u);
    }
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
    EXPECT_EQ(SettingsStore::Path(), "/etc/vantrel/drm-settings.conf");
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
