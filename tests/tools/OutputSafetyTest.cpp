#include "ToolTestHelpers.h"

#include "support/PlayerProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace tooltest;

// The tools never damage what they were not asked to write: not the source
// of a copy, not an existing file without --force, not a link or a device
// given as the output; and they never report a clean result on what is no
// recording, or more units than reached the disk.
namespace {

bool IsLink(const char* apszPath)
{
    struct stat lInfo {};
    return lstat(apszPath, &lInfo) == 0 && S_ISLNK(lInfo.st_mode);
}

mode_t FileType(const char* apszPath)
{
    struct stat lInfo {};
    return lstat(apszPath, &lInfo) == 0 ? (lInfo.st_mode & S_IFMT) : 0;
}

class OutputSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunProgram("mdigen", {"rec.mdi", "-n", "6"}).miStatus, 0);
        ASSERT_EQ(RunProgram("mdigen", {"other.mdi", "-n", "3", "--seed", "2"}).miStatus, 0);
        cRecording = cDir.ReadFile("rec.mdi");
        cOther = cDir.ReadFile("other.mdi");
        ASSERT_FALSE(cRecording.empty());
    }
    TempDir cDir;
    std::string cRecording;
    std::string cOther;
};

} // namespace

// A copy onto its own source would empty the recording before reading it.
TEST_F(OutputSafetyTest, CopyOntoItsSourceIsRefused)
{
    ASSERT_EQ(symlink("rec.mdi", "soft.mdi"), 0);
    ASSERT_EQ(link("rec.mdi", "hard.mdi"), 0);
    ASSERT_EQ(symlink("soft.mdi", "soft2.mdi"), 0);
    const std::vector<std::vector<std::string>> kCases = {
        {"rec.mdi", "dcp.file.pft:rec.mdi:100:0?fec=1"},
        {"rec.mdi", "dcp.file.pft:rec.mdi:100:0", "--force"},
        {"rec.mdi", "dcp.file:soft.mdi:100:0"},
        {"rec.mdi", "dcp.file.pft:soft2.mdi:100:0", "--force"},
        {"rec.mdi", "dcp.file.pft:hard.mdi:100:0", "--force"},
        {"rec.mdi", "dcp.pcap.pft:soft.mdi:127.0.0.1:9998", "--force"},
        {"soft.mdi", "dcp.file.pft:rec.mdi:100:0"},
        {"dcp.file.pft:rec.mdi:0:0", "dcp.file.pft:hard.mdi:100:0"},
    };
    for (const auto& lArguments : kCases) {
        SCOPED_TRACE(lArguments[0] + " " + lArguments[1]);
        ProgramRun lRun = RunProgram("dcpcopy", lArguments);
        EXPECT_EQ(lRun.miStatus, 2);
        EXPECT_NE(lRun.mErrors.find("is the source itself"), std::string::npos) << lRun.mErrors;
        EXPECT_EQ(lRun.mOutput, "");
        EXPECT_EQ(cDir.ReadFile("rec.mdi"), cRecording);
        EXPECT_TRUE(IsLink("soft.mdi") && IsLink("soft2.mdi"));
    }
}

// Without --force an existing file is left as it was; with it, it is
// replaced. Links are followed and stay links.
TEST_F(OutputSafetyTest, ExistingFilesAreOverwrittenOnlyWithForce)
{
    ASSERT_EQ(chmod("other.mdi", 0640), 0);
    ASSERT_EQ(symlink("other.mdi", "to-other.mdi"), 0);
    ASSERT_EQ(symlink("made-by-link.mdi", "dangling.mdi"), 0);
    const struct {
        const char* mName;
        std::vector<std::string> mCommand; // program first
        int mStatus;
        const char* mErrors;
        const char* mChanged; // the file that must now hold 6 units; nullptr: other.mdi unchanged
    } kCases[] = {
        {"dcpcopy onto a file", {"dcpcopy", "rec.mdi", "dcp.file.pft:other.mdi:100:0"}, 1,
         "'other.mdi' exists; give --force to overwrite it", nullptr},
        {"dcpcopy onto a link", {"dcpcopy", "rec.mdi", "dcp.file.pft:to-other.mdi:100:0"}, 1,
         "'to-other.mdi' exists; give --force", nullptr},
        {"mdigen onto a file", {"mdigen", "other.mdi", "-n", "6"}, 1, "'other.mdi' exists; give --force", nullptr},
        {"mdigen onto a link", {"mdigen", "to-other.mdi", "-n", "6"}, 1, "exists; give --force", nullptr},
        {"dcpcopy --force", {"dcpcopy", "--force", "rec.mdi", "dcp.file.pft:other.mdi:100:0"}, 0, "", "other.mdi"},
        {"mdigen --force through a link", {"mdigen", "to-other.mdi", "-n", "6", "--force"}, 0, "", "other.mdi"},
        {"mdigen through a dangling link", {"mdigen", "dangling.mdi", "-n", "6"}, 0, "", "made-by-link.mdi"},
        {"dcpcopy to a new file", {"dcpcopy", "rec.mdi", "dcp.file.pft:new.mdi:100:0"}, 0, "", "new.mdi"},
        {"dcpcopy onto a file as a capture", {"dcpcopy", "rec.mdi", "dcp.pcap.pft:other.mdi:127.0.0.1:9998"}, 1,
         "'other.mdi' exists; give --force", nullptr},
        {"dcpcopy --force as a capture", {"dcpcopy", "--force", "rec.mdi", "dcp.pcap.pft:other.mdi:127.0.0.1:9998"},
         0, "", "other.mdi"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        std::vector<std::string> lArguments(lCase.mCommand.begin() + 1, lCase.mCommand.end());
        ProgramRun lRun = RunProgram(lCase.mCommand[0], lArguments);
        EXPECT_EQ(lRun.miStatus, lCase.mStatus) << lRun.mErrors;
        EXPECT_NE(lRun.mErrors.find(lCase.mErrors), std::string::npos) << lRun.mErrors;
        EXPECT_TRUE(IsLink("to-other.mdi") && IsLink("dangling.mdi")) << "a link was replaced";
        if (lCase.mChanged == nullptr) {
            EXPECT_EQ(cDir.ReadFile("other.mdi"), cOther);
            continue;
        }
        ProgramRun lInfo = RunProgram("mdiinfo", {"-s", lCase.mChanged});
        EXPECT_EQ(SummaryValue(lInfo.mOutput, "units"), 6) << lInfo.mOutput << lInfo.mErrors;
        if (std::string(lCase.mChanged) == "other.mdi") {
            struct stat lInfoOther {};
            ASSERT_EQ(stat("other.mdi", &lInfoOther), 0);
            EXPECT_EQ(lInfoOther.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
            cOther = cDir.ReadFile("other.mdi");
        }
    }
}

// A FIFO or a device given as the output is written as it is, never
// replaced by a regular file; a write error there is a failure.
TEST_F(OutputSafetyTest, DevicesAndFifosAreWrittenDirectly)
{
    ASSERT_EQ(mkfifo("pipe.mdi", 0600), 0);
    std::string lFromPipe;
    std::thread lReader([&] {
        int liFd = open("pipe.mdi", O_RDONLY);
        char lcBuffer[4096];
        ssize_t liRead = 0;
        while (liFd >= 0 && (liRead = read(liFd, lcBuffer, sizeof lcBuffer)) > 0) {
            lFromPipe.append(lcBuffer, static_cast<size_t>(liRead));
        }
        if (liFd >= 0) close(liFd);
    });
    ProgramRun lPipe = RunProgram("mdigen", {"pipe.mdi", "-n", "6"});
    lReader.join();
    EXPECT_EQ(lPipe.miStatus, 0) << lPipe.mErrors;
    EXPECT_NE(lPipe.mOutput.find("mdigen: 6 units written to pipe.mdi"), std::string::npos) << lPipe.mOutput;
    EXPECT_EQ(FileType("pipe.mdi"), static_cast<mode_t>(S_IFIFO));
    EXPECT_EQ(lFromPipe, cRecording) << "the same bytes as a file gets";

    // Device nodes of our own, so a fault cannot touch the system's.
    if (mknod("full", S_IFCHR | 0666, makedev(1, 7)) != 0 || mknod("null", S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make device nodes (needs root)";
    }
    ASSERT_EQ(symlink("full", "link-to-full"), 0);
    // A device takes what is written for good: only with --force.
    const struct {
        const char* mOut;
        bool mbForce;
        int mStatus;
        const char* mText; // in standard output (status 0) or error
    } kCases[] = {
        {"null", true, 0, "mdigen: 6 units written to null"},
        {"full", true, 1, "mdigen: writing 'full' failed (status 14, FILE_WRITE_FAILED) after 0 units"},
        {"link-to-full", true, 1, "writing 'link-to-full' failed (status 14, FILE_WRITE_FAILED)"},
        {"null", false, 1, "mdigen: 'null' is a device; give --force to write to it"},
        {"link-to-full", false, 1, "mdigen: 'link-to-full' is a device; give --force to write to it"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(std::string(lCase.mOut) + (lCase.mbForce ? " --force" : ""));
        std::vector<std::string> lArguments = {lCase.mOut, "-n", "6"};
        if (lCase.mbForce) {
            lArguments.push_back("--force");
        }
        ProgramRun lRun = RunProgram("mdigen", lArguments);
        EXPECT_EQ(lRun.miStatus, lCase.mStatus) << lRun.mErrors;
        EXPECT_NE((lCase.mStatus == 0 ? lRun.mOutput : lRun.mErrors).find(lCase.mText), std::string::npos)
            << lRun.mOutput << lRun.mErrors;
        EXPECT_EQ(FileType("full"), static_cast<mode_t>(S_IFCHR));
        EXPECT_EQ(FileType("null"), static_cast<mode_t>(S_IFCHR));
        EXPECT_TRUE(IsLink("link-to-full"));
    }
    // dcpcopy onto a full device names what was really written: nothing.
    ProgramRun lCopy = RunProgram("dcpcopy", {"rec.mdi", "dcp.file.pft:full:100:0"});
    EXPECT_EQ(lCopy.miStatus, 1);
    EXPECT_TRUE(std::regex_search(lCopy.mErrors, std::regex("FILE_WRITE_FAILED\\); 0 of [1-6] units written")))
        << lCopy.mErrors;
    EXPECT_EQ(FileType("full"), static_cast<mode_t>(S_IFCHR));
    // A capture named by its .pcap name, through a link to the device: the
    // header does not fit, and the message gives the system's words.
    ASSERT_EQ(symlink("full", "full.pcap"), 0);
    ProgramRun lCapture = RunProgram("dcpcopy", {"--force", "rec.mdi", "full.pcap"});
    EXPECT_EQ(lCapture.miStatus, 1) << lCapture.mErrors;
    EXPECT_NE(lCapture.mErrors.find("unable to write the capture 'full.pcap': No space left on device"),
              std::string::npos)
        << lCapture.mErrors;
    EXPECT_EQ(FileType("full"), static_cast<mode_t>(S_IFCHR));
}

// A disk that fills during the copy: the count reported is that of the
// units in the file, and the file holds exactly those, whole.
TEST_F(OutputSafetyTest, FullDiskReportsTheUnitsReallyWritten)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    ASSERT_EQ(mkdir("small", 0700), 0);
    ASSERT_EQ(RunProgram("mdigen", {"long.mdi", "-n", "60"}).miStatus, 0);
    for (const char* lpszDestination : {"dcp.file.pft:small/copy.mdi:100:0", "small/copy.pcap"}) {
        SCOPED_TRACE(lpszDestination);
        const std::string lCopy = std::string(lpszDestination).find("pcap") != std::string::npos ? "small/copy.pcap"
                                                                                                  : "small/copy.mdi";
        // A mount namespace of its own: the small file system is seen by
        // this shell and its children only, and goes with them.
        const std::string lScript = "mount -t tmpfs -o size=48k tmpfs small || exit 77\n"
                                    "'" + Program("dcpcopy") + "' long.mdi " + lpszDestination + "\n"
                                    "echo \"status=$?\"\n"
                                    "'" + Program("mdiinfo") + "' -s " + lCopy + "\n";
        PlayerProcess lShell;
        ASSERT_TRUE(
            lShell.Start("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", lScript}));
        lShell.CloseInput();
        const int liStatus = lShell.Wait(kTimeoutMs);
        if (liStatus == 77 || liStatus == 1) {
            GTEST_SKIP() << "no private mount namespace: " << lShell.Errors();
        }
        EXPECT_FALSE(lShell.SanitizerReported()) << lShell.Errors();
        EXPECT_NE(lShell.Output().find("status=1\n"), std::string::npos) << lShell.Output() << lShell.Errors();
        std::smatch lMatch;
        const std::string lErrors = lShell.Errors();
        ASSERT_TRUE(
            std::regex_search(lErrors, lMatch, std::regex("FILE_WRITE_FAILED\\); ([0-9]+) of ([0-9]+) units written")))
            << lErrors;
        const long long llWritten = std::stoll(lMatch[1]);
        EXPECT_GT(llWritten, 0);
        EXPECT_LT(llWritten, 60);
        EXPECT_GT(std::stoll(lMatch[2]), llWritten) << "more were handed over than fitted";
        // The file ends after the last whole unit: nothing cut, nothing more.
        EXPECT_EQ(SummaryValue(lShell.Output(), "units"), llWritten) << lShell.Output();
        EXPECT_EQ(SummaryValue(lShell.Output(), "dropped as malformed"), 0) << lShell.Output();
        EXPECT_EQ(SummaryValue(lShell.Output(), "given up"), 0) << lShell.Output();
        EXPECT_EQ(lErrors.find("ends early"), std::string::npos) << lErrors;
    }
}

// What yields no unit is no recording: a failure, with the reason, and a
// copy of it changes nothing.
TEST_F(OutputSafetyTest, ASourceWithoutUnitsIsAFailure)
{
    std::ofstream("notes.txt") << "# mdiplayer\n\nplays recordings.\n";
    // The global header of a capture file, and one short packet record.
    const std::string lCapture("\xd4\xc3\xb2\xa1\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                               "\xff\xff\x00\x00\x01\x00\x00\x00"
                               "\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00\x04\x00\x00\x00"
                               "abcd",
                               44);
    std::ofstream("capture.pcap", std::ios::binary) << lCapture;
    std::ofstream("empty.mdi");
    const std::pair<const char*, const char*> kCases[] = {
        {"notes.txt", "'notes.txt' holds no MDI unit: it is not a recording"},
        {"capture.pcap", "the capture 'capture.pcap': it holds no UDP datagram that is DCP"},
        {"empty.mdi", "'empty.mdi' holds no MDI unit: it is not a recording"},
    };
    for (const auto& [lpszSource, lpszReason] : kCases) {
        SCOPED_TRACE(lpszSource);
        const std::string lReason = lpszReason;
        for (const std::vector<std::string>& lArguments :
             {std::vector<std::string>{lpszSource}, std::vector<std::string>{"-j", lpszSource}}) {
            ProgramRun lInfo = RunProgram("mdiinfo", lArguments);
            EXPECT_EQ(lInfo.miStatus, 1);
            EXPECT_NE(lInfo.mErrors.find(lReason), std::string::npos) << lInfo.mErrors;
        }
        ProgramRun lCopy = RunProgram("dcpcopy", {lpszSource, "dcp.file.pft:copy.mdi:10:0"});
        EXPECT_EQ(lCopy.miStatus, 1);
        EXPECT_NE(lCopy.mErrors.find(lReason), std::string::npos) << lCopy.mErrors;
        EXPECT_FALSE(cDir.Exists("copy.mdi")) << "the destination was made";
    }
}

// A capture whose file header does not fit ends with a message, not a
// crash, and leaves no empty file behind.
TEST_F(OutputSafetyTest, ACaptureThatCannotBeginLeavesNothing)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "device nodes and a small file system need root";
    }
    ASSERT_EQ(mknod("full", S_IFCHR | 0666, makedev(1, 7)), 0);
    ProgramRun lDevice = RunProgram("dcpcopy", {"rec.mdi", "dcp.pcap.pft:full:127.0.0.1:9998"});
    EXPECT_EQ(lDevice.miStatus, 1) << lDevice.mErrors;
    EXPECT_NE(lDevice.mErrors.find("No space left on device"), std::string::npos) << lDevice.mErrors;
    EXPECT_EQ(FileType("full"), static_cast<mode_t>(S_IFCHR));

    ASSERT_EQ(mkdir("small", 0700), 0);
    for (const char* lpszDestination : {"small/out.pcap", "dcp.pcap.pft:small/out.pcap:127.0.0.1:9998"}) {
        SCOPED_TRACE(lpszDestination);
        const std::string lScript = "mount -t tmpfs -o size=16k tmpfs small || exit 77\n"
                                    "dd if=/dev/zero of=small/fill bs=1k count=64 2>/dev/null\n"
                                    "'" + Program("dcpcopy") + "' rec.mdi " + lpszDestination + "\n"
                                    "echo \"status=$?\"\n"
                                    "ls small\n";
        PlayerProcess lShell;
        ASSERT_TRUE(
            lShell.Start("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", lScript}));
        lShell.CloseInput();
        const int liStatus = lShell.Wait(kTimeoutMs);
        if (liStatus == 77 || liStatus == 1) {
            GTEST_SKIP() << "no private mount namespace: " << lShell.Errors();
        }
        EXPECT_FALSE(lShell.SanitizerReported()) << lShell.Errors();
        EXPECT_EQ(lShell.Output(), "status=1\nfill\n") << lShell.Errors();
        EXPECT_NE(lShell.Errors().find("No space left on device"), std::string::npos) << lShell.Errors();
    }
}
