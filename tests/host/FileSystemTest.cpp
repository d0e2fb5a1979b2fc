/*
 * Checks FileSystem's current-directory and existence queries from inside a new temporary
 * directory, which the fixture makes the working directory before each test and removes
 * afterwards.
 */
#include "host/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(cszSaved, sizeof cszSaved), nullptr);
        char lszTemplate[] = "/tmp/filesystem-XXXXXX";
        ASSERT_NE(mkdtemp(lszTemplate), nullptr);
        cDirectory = lszTemplate;
        ASSERT_EQ(chdir(cDirectory.c_str()), 0);
    }
    void TearDown() override
    {
        // Leaves the directory before removing it. "file" goes first because rmdir takes only an
        // empty directory; both results are ignored, since a test may have created no file or
        // removed the directory already.
        ASSERT_EQ(chdir(cszSaved), 0);
        std::remove((cDirectory + "/file").c_str());
        rmdir(cDirectory.c_str());
    }

    char cszSaved[4096];
    std::string cDirectory;
};

TEST_F(FileSystemTest, CurrentDirectoryFitsOrFails)
{
    char lszBuffer[4096];
    ASSERT_EQ(FileSystem::GetCurrentDirectory(lszBuffer, sizeof lszBuffer), cDirectory.size());
    EXPECT_EQ(std::string(lszBuffer), cDirectory);

    // Exactly the length plus terminator fits; one less does not.
    uint32_t liuNeeded = static_cast<uint32_t>(cDirectory.size() + 1);
    EXPECT_EQ(FileSystem::GetCurrentDirectory(lszBuffer, liuNeeded), cDirectory.size());
    EXPECT_EQ(FileSystem::GetCurrentDirectory(lszBuffer, liuNeeded - 1), 0u);
    // The buffer still held the path from the call before, so an empty string shows that the
    // failing call cleared it.
    EXPECT_STREQ(lszBuffer, "");
    EXPECT_EQ(FileSystem::GetCurrentDirectory(lszBuffer, 0), 0u);
}

TEST_F(FileSystemTest, RemovedCurrentDirectoryIsAFailure)
{
    // Linux lets a process remove its own working directory; after that there is no path left to
    // report.
    ASSERT_EQ(rmdir(cDirectory.c_str()), 0);
    char lszBuffer[4096];
    EXPECT_EQ(FileSystem::GetCurrentDirectory(lszBuffer, sizeof lszBuffer), 0u);
}

TEST_F(FileSystemTest, ExistsForFilesAndDirectories)
{
    FILE* lpFile = std::fopen("file", "w");
    ASSERT_NE(lpFile, nullptr);
    std::fclose(lpFile);
    EXPECT_TRUE(FileSystem::Exists("file"));
    EXPECT_TRUE(FileSystem::Exists((cDirectory + "/file").c_str()));
    EXPECT_TRUE(FileSystem::Exists(cDirectory.c_str()));
    EXPECT_FALSE(FileSystem::Exists("missing"));
    EXPECT_FALSE(FileSystem::Exists(""));
    EXPECT_FALSE(FileSystem::Exists(nullptr));
}

} // namespace
