/*
 * Looks up strings and integers through ProfileFile in small INI texts written to a real file, and
 * compares the results with tables. SetUp picks a path in a fresh temporary folder but creates no
 * file, so a test that skips Write sees a missing one. The table tests rewrite that one path for
 * each row before looking it up again.
 */
#include "host/ProfileFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char lszTemplate[] = "/tmp/profilefile-XXXXXX";
        // mkdtemp fills in the X's in place, so the template must be a writable array and not a
        // string literal.
        ASSERT_NE(mkdtemp(lszTemplate), nullptr);
        cDirectory = lszTemplate;
        cPath = cDirectory + "/settings.ini";
    }
    void TearDown() override
    {
        // rmdir removes only an empty folder, so the file goes first; if nothing was written,
        // remove fails and the result is ignored.
        std::remove(cPath.c_str());
        rmdir(cDirectory.c_str());
    }
    void Write(const std::string& aText)
    {
        // Opening with "w" empties the file, so no text of a longer earlier case remains behind a
        // shorter one.
        FILE* lpFile = std::fopen(cPath.c_str(), "wb");
        ASSERT_NE(lpFile, nullptr);
        std::fwrite(aText.data(), 1, aText.size(), lpFile);
        std::fclose(lpFile);
    }

    std::string cDirectory;
    std::string cPath;
};

struct StringCase {
    const char* mName;
    const char* mText;
    const char* mSection;
    const char* mKey;
    // Terminator included. It must stay below 300, because the test also reads the byte at this
    // index of its buffer.
    uint32_t mSize;
    const char* mExpected;
};

TEST_F(ProfileFileTest, StringsFollowTheProfileRules)
{
    const StringCase kCases[] = {
        {"plain", "[Settings]\nInputFileName=a.mdi\n", "Settings", "InputFileName", 260, "a.mdi"},
        {"names without regard to case", "[sETTINGS]\ninputfilename=a.mdi\n", "Settings", "InputFileName", 260,
         "a.mdi"},
        {"blanks around names and values", "  [  Settings ]  \n \t Key  =   two words \t \n", "Settings", " Key ",
         260, "two words"},
        {"first match counts", "[S]\nKey=one\nKey=two\n", "S", "Key", 260, "one"},
        {"first match over repeated sections", "[S]\nA=1\n[T]\nKey=other\n[S]\nKey=second\n", "S", "Key", 260,
         "second"},
        {"key of another section is absent", "[T]\nKey=other\n", "S", "Key", 260, "default"},
        {"empty value is empty, not the default", "[S]\nKey=\n", "S", "Key", 260, ""},
        {"blank value is empty", "[S]\nKey =   \n", "S", "Key", 260, ""},
        {"absent key gives the default", "[S]\nOther=1\n", "S", "Key", 260, "default"},
        {"value cut to the buffer", "[S]\nKey=abcdef\n", "S", "Key", 4, "abc"},
        {"default cut to the buffer", "[S]\n", "S", "Key", 3, "de"},
        {"buffer of one holds the terminator", "[S]\nKey=abc\n", "S", "Key", 1, ""},
        {"CRLF line ends", "[S]\r\nKey=value\r\nNext=1\r\n", "S", "Key", 260, "value"},
        {"double quotes dropped", "[S]\nKey=\" a b \"\n", "S", "Key", 260, " a b "},
        {"single quotes dropped", "[S]\nKey='x'\n", "S", "Key", 260, "x"},
        {"unmatched quote kept", "[S]\nKey=\"x\n", "S", "Key", 260, "\"x"},
        {"comment line ignored", "[S]\n;Key=zzz\nKey=real\n", "S", "Key", 260, "real"},
        {"line without equals ignored", "[S]\nKey\nKey=real\n", "S", "Key", 260, "real"},
        {"equals inside the value", "[S]\nKey=a=b\n", "S", "Key", 260, "a=b"},
        {"byte order mark", "\xEF\xBB\xBF[S]\nKey=v\n", "S", "Key", 260, "v"},
        {"no line end at the end", "[S]\nKey=last", "S", "Key", 260, "last"},
        {"key before any section", "Key=loose\n[S]\n", "S", "Key", 260, "default"},
    };
    for (const StringCase& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        Write(lCase.mText);
        char lszBuffer[300];
        // The fill makes an overrun visible: with mSize 4, "abc" and its terminator take indexes 0
        // to 3, and index 4 must still hold X.
        std::memset(lszBuffer, 'X', sizeof lszBuffer);
        uint32_t liuCopied =
            ProfileFile::GetString(lCase.mSection, lCase.mKey, "default", lszBuffer, lCase.mSize, cPath.c_str());
        EXPECT_STREQ(lszBuffer, lCase.mExpected);
        // The count leaves out the terminator and is the stored length, not the full one: 3 for
        // "abcdef" cut to 4 bytes.
        EXPECT_EQ(liuCopied, std::strlen(lCase.mExpected));
        // Nothing is written past the buffer.
        EXPECT_EQ(lszBuffer[lCase.mSize], 'X');
    }
}

TEST_F(ProfileFileTest, MissingFileGivesTheDefault)
{
    char lszBuffer[16];
    EXPECT_EQ(ProfileFile::GetString("S", "Key", "dflt", lszBuffer, sizeof lszBuffer, cPath.c_str()), 4u);
    EXPECT_STREQ(lszBuffer, "dflt");
    // The buffer still holds "dflt" here, so reading back an empty string shows that the
    // terminator was written.
    EXPECT_EQ(ProfileFile::GetString("S", "Key", "", lszBuffer, sizeof lszBuffer, cPath.c_str()), 0u);
    EXPECT_STREQ(lszBuffer, "");
    EXPECT_EQ(ProfileFile::GetInt("S", "Key", -1, cPath.c_str()), -1);
}

TEST_F(ProfileFileTest, ZeroSizedBufferIsLeftAlone)
{
    // The key exists, so the 0 comes from the size and not from a failed lookup.
    Write("[S]\nKey=abc\n");
    char lcBuffer = 'X';
    EXPECT_EQ(ProfileFile::GetString("S", "Key", "", &lcBuffer, 0, cPath.c_str()), 0u);
    EXPECT_EQ(lcBuffer, 'X');
}

TEST_F(ProfileFileTest, IntegersReadSignAndLeadingDigits)
{
    // Reading stops at the first character that is no digit: "12abc" gives 12, "0x10" gives 0.
    // Text with no leading digits is 0 and not the default; numbers outside 32 bits end at the
    // nearest limit.
    const struct {
        const char* mValue;
        int32_t mExpected;
    } kCases[] = {
        {"9998", 9998},
        {"-5", -5},
        {"+7", 7},
        {"  42  ", 42},
        {"12abc", 12},
        {"1 2", 1},
        {"abc", 0},
        {"-", 0},
        {"0x10", 0},
        {"65536", 65536},
        {"007", 7},
        {"\"123\"", 123},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"", -1},   // empty: the default
        {"   ", -1}, // blanks only: empty
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mValue);
        // Written in mixed case and looked up in lower case, so each row also relies on names
        // matching without regard to case.
        Write(std::string("[Settings]\nDrmOutputPort=") + lCase.mValue + "\n");
        EXPECT_EQ(ProfileFile::GetInt("settings", "drmoutputport", -1, cPath.c_str()), lCase.mExpected);
    }
    Write("[Settings]\nOther=3\n");
    EXPECT_EQ(ProfileFile::GetInt("Settings", "DrmOutputPort", 77, cPath.c_str()), 77);
}

} // namespace
