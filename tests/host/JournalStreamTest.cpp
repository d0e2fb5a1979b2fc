#include "host/JournalStream.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// JOURNAL_STREAM set for the test's life, restored after.
class JournalEnvironment {
public:
    explicit JournalEnvironment(const std::string& aValue)
    {
        const char* lpszOld = std::getenv("JOURNAL_STREAM");
        cbHadOld = lpszOld != nullptr;
        if (cbHadOld) {
            cOld = lpszOld;
        }
        setenv("JOURNAL_STREAM", aValue.c_str(), 1);
    }
    ~JournalEnvironment()
    {
        if (cbHadOld) {
            setenv("JOURNAL_STREAM", cOld.c_str(), 1);
        } else {
            unsetenv("JOURNAL_STREAM");
        }
    }

private:
    bool cbHadOld = false;
    std::string cOld;
};

} // namespace

TEST(JournalStreamTest, OnlyTheStreamJournalStreamNamesGetsPrefixes)
{
    TempDir lDir;
    std::ofstream(lDir.File("journal")) << "";
    std::ofstream(lDir.File("other")) << "";
    const int liJournal = open(lDir.File("journal").c_str(), O_WRONLY | O_CLOEXEC);
    const int liOther = open(lDir.File("other").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(liJournal, 0);
    ASSERT_GE(liOther, 0);
    struct stat lStat {};
    ASSERT_EQ(fstat(liJournal, &lStat), 0);
    const std::string lNamed = std::to_string(lStat.st_dev) + ":" + std::to_string(lStat.st_ino);

    struct Case {
        const char* mpszWhat;
        std::string mEnvironment;
        int miDescriptor;
        bool mbJournal;
    };
    const Case kCases[] = {
        {"the stream named", lNamed, liJournal, true},
        {"another file", lNamed, liOther, false},
        {"garbage", "x:y", liJournal, false},
        {"device only", std::to_string(lStat.st_dev), liJournal, false},
        {"a closed descriptor", lNamed, 1000, false},
    };
    for (const Case& lCase : kCases) {
        JournalEnvironment lEnvironment(lCase.mEnvironment);
        EXPECT_EQ(JournalStream::IsJournal(lCase.miDescriptor), lCase.mbJournal) << lCase.mpszWhat;
    }
    {
        JournalEnvironment lEnvironment(lNamed);
        EXPECT_EQ(JournalStream::Prefix(liJournal, JournalStream::ERR), "<3>");
        // Each line gets it, after the breaks a message begins with.
        EXPECT_EQ(JournalStream::Mark(liJournal, JournalStream::ERR, "\nDRM Sender Error 12\nnext\n"),
                  "\n<3>DRM Sender Error 12\n<3>next\n");
        EXPECT_EQ(JournalStream::Mark(liOther, JournalStream::ERR, "\nx\n"), "\nx\n");
    }
    unsetenv("JOURNAL_STREAM");
    EXPECT_EQ(JournalStream::Mark(liJournal, JournalStream::ERR, "x\n"), "x\n");
    close(liJournal);
    close(liOther);
}
