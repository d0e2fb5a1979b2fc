#include "media/recording/RecordingReader.h"

#include "networking/wire/MDIUnit.h"
#include "networking/wire/StatusCodes.h"
#include "support/Recording.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Reads the whole pass; answers the dlfc of every unit in order.
std::vector<uint32_t> ReadAll(RecordingReader& aReader, size_t aiLimit = 1000)
{
    std::vector<uint32_t> lDlfc;
    std::unique_ptr<MDIUnit> lpUnit;
    for (size_t i = 0; i < aiLimit; ++i) {
        RecordingReader::Result lResult = aReader.Next(lpUnit);
        if (lResult == RecordingReader::Result::END) {
            break;
        }
        if (lResult == RecordingReader::Result::UNIT && lpUnit->Parse() == SUCCESSFUL) {
            uint32_t liuDlfc = 0;
            EXPECT_EQ(lpUnit->GetDLFC(&liuDlfc), SUCCESSFUL);
            lDlfc.push_back(liuDlfc);
        }
    }
    return lDlfc;
}

std::vector<uint32_t> Range(uint32_t auFirst, uint32_t auCount)
{
    std::vector<uint32_t> lValues;
    for (uint32_t i = 0; i < auCount; ++i) {
        lValues.push_back(auFirst + i);
    }
    return lValues;
}

} // namespace

TEST(RecordingReaderTest, ReadsEachUnitOnceThenEnds)
{
    struct Case {
        const char* name;
        bool pft;
        size_t streamBytes;
        size_t units;
    };
    const std::vector<Case> lCases = {
        {"PFT fragments", true, 64, 12},
        // Units larger than a file record's packet limit span several
        // fragments in the file.
        {"several fragments per unit", true, 6000, 5},
        {"bare AF packets", false, 64, 12},
        {"a single unit", true, 64, 1},
    };
    for (const Case& lCase : lCases) {
        TempDir lDir;
        ASSERT_TRUE(WriteRecording(lDir.File("rec.mdi"),
                                   MakeMdiUnits(lCase.units, 0, 40, {}, 1, lCase.streamBytes), lCase.pft))
            << lCase.name;
        RecordingReader lReader;
        ASSERT_TRUE(lReader.Open(lDir.File("rec.mdi"), lCase.pft)) << lCase.name;
        EXPECT_EQ(ReadAll(lReader), Range(40, uint32_t(lCase.units))) << lCase.name;
        std::unique_ptr<MDIUnit> lpUnit;
        EXPECT_EQ(lReader.Next(lpUnit), RecordingReader::Result::END) << lCase.name << ": the end stays";
    }
}

TEST(RecordingReaderTest, RecordCutShortEndsThePass)
{
    TempDir lDir;
    ASSERT_TRUE(WriteRecording(lDir.File("rec.mdi"), MakeMdiUnits(12, 0, 0)));
    std::filesystem::resize_file(lDir.File("rec.mdi"), std::filesystem::file_size(lDir.File("rec.mdi")) - 10);
    RecordingReader lReader;
    ASSERT_TRUE(lReader.Open(lDir.File("rec.mdi")));
    EXPECT_EQ(ReadAll(lReader), Range(0, 11));
}

TEST(RecordingReaderTest, NamesWithBlanksAndColonsAndMissingFiles)
{
    TempDir lDir;
    const std::string lName = lDir.File("take 1: studio.mdi");
    ASSERT_TRUE(WriteRecording(lName, MakeMdiUnits(3, 0, 0)));
    RecordingReader lReader;
    ASSERT_TRUE(lReader.Open(lName));
    EXPECT_EQ(ReadAll(lReader), Range(0, 3));

    RecordingReader lMissing;
    EXPECT_FALSE(lMissing.Open(lDir.File("none.mdi")));
    EXPECT_EQ(lMissing.Status(), FILE_OPEN_FAILED);
    std::unique_ptr<MDIUnit> lpUnit;
    EXPECT_EQ(lMissing.Next(lpUnit), RecordingReader::Result::END);
}
