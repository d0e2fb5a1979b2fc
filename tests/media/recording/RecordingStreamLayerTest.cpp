#include "media/recording/RecordingStreamLayer.h"

#include "networking/transport/FileLayer.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& aOut, uint32_t auValue)
{
    for (int i = 3; i >= 0; --i) {
        aOut.push_back(uint8_t(auValue >> (8 * i)));
    }
}

void PutName(Bytes& aOut, const char* apszName)
{
    aOut.insert(aOut.end(), apszName, apszName + 4);
}

// A packet that tells its number and length: "PF", then the number, then
// filler.
Bytes MakePacket(uint32_t auNumber, size_t auSize, char acFirst = 'P')
{
    Bytes lPacket = {uint8_t(acFirst), 'F'};
    Put32(lPacket, auNumber);
    lPacket.resize(auSize, uint8_t(auNumber));
    return lPacket;
}

// One record as the file layer writes it, with a time item of frame
// auFrame (or without one).
void PutRecord(Bytes& aOut, const Bytes& aPacket, uint32_t auFrame, bool abTime = true)
{
    PutName(aOut, "fio_");
    Put32(aOut, uint32_t((abTime ? 24 : 8) + aPacket.size()) * 8);
    if (abTime) {
        PutName(aOut, "time");
        Put32(aOut, 64);
        Put32(aOut, auFrame * 400 / 1000);
        Put32(aOut, (auFrame * 400 % 1000) * 1000000);
    }
    PutName(aOut, "afpf");
    Put32(aOut, uint32_t(aPacket.size()) * 8);
    aOut.insert(aOut.end(), aPacket.begin(), aPacket.end());
}

void WriteFile(const std::string& aPath, const Bytes& aBytes)
{
    std::FILE* lpFile = std::fopen(aPath.c_str(), "wb");
    ASSERT_NE(lpFile, nullptr);
    ASSERT_EQ(std::fwrite(aBytes.data(), 1, aBytes.size(), lpFile), aBytes.size());
    std::fclose(lpFile);
}

struct Read {
    std::vector<Bytes> mPackets;
    std::vector<int64_t> mTimes; // -1: none
    uint64_t muNotDcp = 0;
};

Read StreamPass(const std::string& aPath)
{
    Read lRead;
    RecordingStreamLayer lLayer;
    std::string lError;
    EXPECT_TRUE(lLayer.Open(aPath, &lError)) << lError;
    EXPECT_EQ(lLayer.RegisterTag("AF"), SUCCESSFUL);
    EXPECT_EQ(lLayer.RegisterTag("PF"), SUCCESSFUL);
    Packet lView(0);
    for (int i = 0; i < 100000; ++i) {
        uint32_t luWait = 0;
        if (lLayer.Receive(&lView, &luWait, 0) != SUCCESSFUL) {
            EXPECT_EQ(lLayer.GetStatus(), END_OF_FILE);
            EXPECT_TRUE(lLayer.Ended());
            break;
        }
        lRead.mPackets.emplace_back(lView.View().Data(), lView.View().Data() + lView.GetSize());
        uint64_t luMicros = 0;
        lRead.mTimes.push_back(lLayer.LastTime(&luMicros) ? int64_t(luMicros) : -1);
    }
    lRead.muNotDcp = lLayer.GetCounters().miuNotDcp;
    return lRead;
}

// One pass of the player's file layer over the same file: until it comes
// round to the beginning or stops at a record cut short.
std::vector<Bytes> FileLayerPass(const std::string& aPath)
{
    std::vector<Bytes> lPackets;
    FileLayer lLayer;
    if (lLayer.OpenFile(aPath.c_str(), 0, 0) != SUCCESSFUL) {
        return lPackets;
    }
    EXPECT_EQ(lLayer.RegisterTag("AF"), SUCCESSFUL);
    EXPECT_EQ(lLayer.RegisterTag("PF"), SUCCESSFUL);
    Packet lView(0);
    for (int i = 0; i < 100000; ++i) {
        const int32_t liBefore = lLayer.cReadOffset;
        uint32_t luWait = 0;
        if (lLayer.Receive(&lView, &luWait, 0) != SUCCESSFUL || lLayer.cReadOffset <= liBefore) {
            break;
        }
        lPackets.emplace_back(lView.View().Data(), lView.View().Data() + lView.GetSize());
    }
    return lPackets;
}

} // namespace

// Within the player's limit the streamed pass finds what the file layer
// finds, damage and all.
TEST(RecordingStreamLayerTest, FindsWhatTheFileLayerFinds)
{
    auto lRecords = [](uint32_t auFirst, uint32_t auCount, size_t auSize, Bytes& aOut) {
        for (uint32_t i = auFirst; i < auFirst + auCount; ++i) {
            PutRecord(aOut, MakePacket(i, auSize), i);
        }
    };
    struct Case {
        const char* name;
        Bytes file;
        size_t expected;
    };
    std::vector<Case> lCases;
    {
        Case lCase{"whole records", {}, 20};
        lRecords(0, 20, 300, lCase.file);
        lCases.push_back(lCase);
    }
    {
        Case lCase{"records without a time item, and another top-level item", {}, 10};
        for (uint32_t i = 0; i < 10; ++i) {
            PutRecord(lCase.file, MakePacket(i, 50 + i), i, false);
            if (i == 4) {
                PutName(lCase.file, "info");
                Put32(lCase.file, 16 * 8);
                lCase.file.resize(lCase.file.size() + 16, 'i');
            }
        }
        lCases.push_back(lCase);
    }
    {
        Case lCase{"a damaged length hides nothing after it", {}, 9};
        lRecords(0, 5, 200, lCase.file);
        const size_t liDamaged = lCase.file.size();
        lRecords(5, 5, 200, lCase.file);
        lCase.file[liDamaged + 4] = 0x7F; // a length of about 2 Gbit
        lCases.push_back(lCase);
    }
    {
        Case lCase{"packet larger than a record may hold, a packet of another kind, a time item of 32 bits", {}, 3};
        PutRecord(lCase.file, MakePacket(0, FileLayer::MAX_PACKET_SIZE), 0);
        PutRecord(lCase.file, MakePacket(1, FileLayer::MAX_PACKET_SIZE + 1), 1);
        PutRecord(lCase.file, MakePacket(2, 40, 'X'), 2);
        const size_t liTime = lCase.file.size();
        PutRecord(lCase.file, MakePacket(3, 40), 3);
        lCase.file[liTime + 15] = 32;
        PutRecord(lCase.file, MakePacket(4, 40, 'A'), 4);
        PutRecord(lCase.file, MakePacket(5, 40), 5);
        lCases.push_back(lCase);
    }
    {
        Case lCase{"the last record cut short", {}, 7};
        lRecords(0, 8, 120, lCase.file);
        lCase.file.resize(lCase.file.size() - 30);
        lCases.push_back(lCase);
    }
    TempDir lDir;
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.name);
        WriteFile(lDir.File("rec.mdi"), lCase.file);
        const Read lStreamed = StreamPass(lDir.File("rec.mdi"));
        EXPECT_EQ(lStreamed.mPackets.size(), lCase.expected);
        EXPECT_EQ(lStreamed.mPackets, FileLayerPass(lDir.File("rec.mdi")));
    }
}

// Far beyond the window: every record comes once, in order, with its time;
// damage that straddles a refill, and junk longer than the window after a
// damaged length, hide only themselves.
TEST(RecordingStreamLayerTest, RecordingsLongerThanTheWindowAreReadWhole)
{
    constexpr size_t kPacket = 1000;
    constexpr size_t kRecord = 32 + kPacket;
    Bytes lFile;
    std::vector<uint32_t> lExpected;
    uint32_t luNumber = 0;
    auto lAdd = [&](uint32_t auCount) {
        for (uint32_t i = 0; i < auCount; ++i, ++luNumber) {
            PutRecord(lFile, MakePacket(luNumber, kPacket), luNumber);
            lExpected.push_back(luNumber);
        }
    };
    // Up to where the first refill comes, then a record damaged across it.
    lAdd(uint32_t(RecordingStreamLayer::WINDOW_SIZE / kRecord));
    const size_t liAcross = lFile.size();
    PutRecord(lFile, MakePacket(luNumber++, kPacket), 0);
    lFile[liAcross + 4] = 0xFF;
    lAdd(1500);
    // A damaged length, then more than a window without a record name.
    const size_t liBefore = lFile.size();
    PutRecord(lFile, MakePacket(luNumber++, kPacket), 0);
    lFile[liBefore + 5] = 0xFF;
    lFile.resize(lFile.size() + RecordingStreamLayer::WINDOW_SIZE + 12345, 'j');
    lAdd(1200);
    ASSERT_GT(lFile.size(), 3 * size_t(RecordingStreamLayer::WINDOW_SIZE));

    TempDir lDir;
    WriteFile(lDir.File("long.mdi"), lFile);
    const Read lRead = StreamPass(lDir.File("long.mdi"));
    ASSERT_EQ(lRead.mPackets.size(), lExpected.size());
    for (size_t i = 0; i < lExpected.size(); ++i) {
        ASSERT_EQ(lRead.mPackets[i], MakePacket(lExpected[i], kPacket)) << "packet " << i;
        ASSERT_EQ(lRead.mTimes[i], int64_t(lExpected[i]) * 400000) << "packet " << i;
    }
}

TEST(RecordingStreamLayerTest, OnlyRegularFilesOpen)
{
    TempDir lDir;
    RecordingStreamLayer lLayer;
    std::string lError;
    EXPECT_FALSE(lLayer.Open(lDir.File("none.mdi"), &lError));
    EXPECT_EQ(lLayer.GetStatus(), FILE_OPEN_FAILED);
    EXPECT_FALSE(lLayer.Open("/dev/zero", &lError));
    EXPECT_EQ(lError, "not a regular file");
    EXPECT_FALSE(lLayer.Open(lDir.Path(), &lError));
}
