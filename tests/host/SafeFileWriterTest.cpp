/*
 * Drives SafeFileWriter against real files, links, FIFOs and devices in a temporary folder.
 * CheckTarget judges a path beforehand and Write does the work, so the cases call them in that
 * order and also change the disk in between. Counting folder entries afterwards shows whether a
 * temporary file stayed behind. Several cases use bare relative names, which requires the
 * temporary folder to be the current directory.
 */
#include "host/SafeFileWriter.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void WriteText(const std::string& aPath, const std::string& aText)
{
    // The unnamed stream is closed at the end of the statement, so the text is on file when the
    // caller goes on.
    std::ofstream(aPath, std::ios::binary) << aText;
}

size_t FileCount(const std::string& aDirectory)
{
    size_t liuCount = 0;
    // Not recursive: a link or a subfolder counts as one entry, whatever it leads to or holds.
    for (const auto& lEntry : std::filesystem::directory_iterator(aDirectory)) {
        (void)lEntry;
        ++liuCount;
    }
    return liuCount;
}

} // namespace

// A regular file is replaced whole, keeping its permissions; a link leads to
// the file that is replaced and stays a link; nothing is left behind.
TEST(SafeFileWriterTest, RegularFilesAreReplacedWhole)
{
    TempDir lDir;
    // Being longer than the new text, it would leave a tail if the file were overwritten in place
    // without being cut.
    WriteText(lDir.File("old.json"), "old content that is longer than the new one");
    ASSERT_EQ(chmod(lDir.File("old.json").c_str(), 0640), 0);
    ASSERT_EQ(mkdir(lDir.File("real").c_str(), 0700), 0);
    WriteText(lDir.File("real/target.json"), "old");
    // A relative link target is resolved from the link's own folder, not from the current
    // directory.
    ASSERT_EQ(symlink("real/target.json", lDir.File("link.json").c_str()), 0);
    const struct {
        const char* mName;
        std::string mPath;
        std::string mRead; // where the new text is found
    } kCases[] = {
        {"new file", "new.json", "new.json"},
        {"existing file", lDir.File("old.json"), "old.json"},
        {"link", "link.json", "real/target.json"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        std::string lError;
        ASSERT_TRUE(SafeFileWriter::CheckTarget(lCase.mPath, &lError)) << lError;
        ASSERT_TRUE(SafeFileWriter::Write(lCase.mPath, "{\"new\":1}\n", &lError)) << lError;
        EXPECT_EQ(lDir.ReadFile(lCase.mRead), "{\"new\":1}\n");
    }
    struct stat lInfo {};
    ASSERT_EQ(stat(lDir.File("old.json").c_str(), &lInfo), 0);
    // The mask drops the file type bits and leaves the permissions, including setuid, setgid and
    // sticky.
    EXPECT_EQ(lInfo.st_mode & 07777, 0640u);
    // lstat looks at the link itself; stat would follow it and report the target.
    ASSERT_EQ(lstat(lDir.File("link.json").c_str(), &lInfo), 0);
    EXPECT_TRUE(S_ISLNK(lInfo.st_mode));
    EXPECT_EQ(FileCount(lDir.Path()), 4u); // old, new, link, real/: nothing temporary
    // Looks for leftovers beside the link's target, which the count of the outer folder would
    // miss.
    EXPECT_EQ(FileCount(lDir.File("real")), 1u);
}

// A FIFO is written as it is; one that nobody reads fails at once instead
// of holding the writer.
TEST(SafeFileWriterTest, FifoIsWrittenDirectlyAndNeverWaitedFor)
{
    TempDir lDir;
    ASSERT_EQ(mkfifo(lDir.File("pipe").c_str(), 0600), 0);
    std::string lError;
    const auto lStart = std::chrono::steady_clock::now();
    // With no reader, an ordinary blocking open for writing would hang here.
    EXPECT_FALSE(SafeFileWriter::Write(lDir.File("pipe"), "x\n", &lError));
    EXPECT_NE(lError.find("pipe"), std::string::npos) << lError;
    EXPECT_LT(std::chrono::steady_clock::now() - lStart, std::chrono::seconds(5));

    std::string lRead;
    std::thread lReader([&] {
        // This open blocks until a writer comes; the loop then ends when read returns 0, after the
        // writer has closed its end.
        int liFd = open(lDir.File("pipe").c_str(), O_RDONLY);
        char lcBuffer[64];
        ssize_t liCount = 0;
        while ((liCount = read(liFd, lcBuffer, sizeof lcBuffer)) > 0) {
            lRead.append(lcBuffer, static_cast<size_t>(liCount));
        }
        close(liFd);
    });
    // The reader opens the FIFO in its own time.
    bool lbWritten = false;
    // Tries again while the reader has not opened its end yet, for about 5 seconds at most: 500
    // tries, 10 ms apart.
    for (int i = 0; i < 500 && !lbWritten; ++i) {
        lbWritten = SafeFileWriter::Write(lDir.File("pipe"), "{\"to\":\"pipe\"}\n", &lError);
        if (!lbWritten) {
            usleep(10000);
        }
    }
    // The reader thread appends to lRead, so the text may be looked at only after the join.
    lReader.join();
    EXPECT_TRUE(lbWritten) << lError;
    EXPECT_EQ(lRead, "{\"to\":\"pipe\"}\n");
    EXPECT_EQ(FileCount(lDir.Path()), 1u);
}

TEST(SafeFileWriterTest, TargetsThatCannotTakeTheFileAreNamed)
{
    TempDir lDir;
    WriteText(lDir.File("plain"), "");
    // "sub/" does not exist either, yet the complaint is about its trailing slash: the form of the
    // name is judged first. For a missing or unsuitable parent, the message names the parent and
    // not the file.
    const struct {
        std::string mPath;
        std::string mError;
    } kCases[] = {
        {"", "no file name"},
        {".", ".: is a directory"},
        {"sub/", "sub/: names a directory, not a file"},
        {"missing/out.json", "missing: No such file or directory"},
        {"plain/out.json", "plain: not a directory"},
        {"/dev/no-such-device", "/dev/no-such-device: No such file or directory"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mPath);
        std::string lError;
        EXPECT_FALSE(SafeFileWriter::CheckTarget(lCase.mPath, &lError));
        EXPECT_EQ(lError, lCase.mError);
    }
    std::string lError;
    EXPECT_TRUE(SafeFileWriter::CheckTarget("/dev/null", &lError)) << lError;
    EXPECT_TRUE(SafeFileWriter::Write("/dev/null", "{}\n", &lError)) << lError;
    EXPECT_TRUE(SafeFileWriter::CheckTarget("-", &lError)) << lError;
    // Renaming into a folder that went away fails and leaves nothing.
    ASSERT_EQ(mkdir(lDir.File("gone").c_str(), 0700), 0);
    // The folder still exists at this point, so the check passes and the failure below has to come
    // from Write itself.
    ASSERT_TRUE(SafeFileWriter::CheckTarget("gone/out.json", &lError));
    ASSERT_EQ(rmdir(lDir.File("gone").c_str()), 0);
    EXPECT_FALSE(SafeFileWriter::Write("gone/out.json", "{}\n", &lError));
    EXPECT_NE(lError.find("gone/out.json"), std::string::npos) << lError;
}
