#include "networking/transport/FileLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"
#include "support/PacketBytes.h"
#include "support/StepTask.h"
#include "support/TempDir.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

void PutBE32(Bytes& aOut, uint32_t aiuValue)
{
    aOut.push_back(uint8_t(aiuValue >> 24));
    aOut.push_back(uint8_t(aiuValue >> 16));
    aOut.push_back(uint8_t(aiuValue >> 8));
    aOut.push_back(uint8_t(aiuValue));
}

void SetBE32(Bytes& aOut, size_t aiAt, uint32_t aiuValue)
{
    aOut[aiAt] = uint8_t(aiuValue >> 24);
    aOut[aiAt + 1] = uint8_t(aiuValue >> 16);
    aOut[aiAt + 2] = uint8_t(aiuValue >> 8);
    aOut[aiAt + 3] = uint8_t(aiuValue);
}

void PutName(Bytes& aOut, const char* apszName)
{
    for (int i = 0; i < 4; ++i)
        aOut.push_back(uint8_t(apszName[i]));
}

Bytes Concat(std::initializer_list<Bytes> aParts)
{
    Bytes lOut;
    for (const Bytes& lPart : aParts)
        lOut.insert(lOut.end(), lPart.begin(), lPart.end());
    return lOut;
}

// A packet of n bytes starting with the two type characters, the rest a
// pattern that tells packets apart.
Bytes MakePacket(const char* apszType, size_t n, uint8_t aiSeed = 0)
{
    Bytes lPacket(n);
    for (size_t i = 0; i < n; ++i)
        lPacket[i] = uint8_t(aiSeed + i * 3);
    if (n > 0)
        lPacket[0] = uint8_t(apszType[0]);
    if (n > 1)
        lPacket[1] = uint8_t(apszType[1]);
    return lPacket;
}

// "fio_" record with a "time" item, as the recorder writes it.
Bytes Record(const Bytes& aPacket, uint32_t aiuSeconds = 0, uint32_t aiuNanos = 0)
{
    Bytes lOut;
    PutName(lOut, "fio_");
    PutBE32(lOut, uint32_t(192 + 8 * aPacket.size()));
    PutName(lOut, "time");
    PutBE32(lOut, 64);
    PutBE32(lOut, aiuSeconds);
    PutBE32(lOut, aiuNanos);
    PutName(lOut, "afpf");
    PutBE32(lOut, uint32_t(8 * aPacket.size()));
    lOut.insert(lOut.end(), aPacket.begin(), aPacket.end());
    return lOut;
}

// "fio_" record holding only the "afpf" item.
Bytes RecordWithoutTime(const Bytes& aPacket)
{
    Bytes lOut;
    PutName(lOut, "fio_");
    PutBE32(lOut, uint32_t(64 + 8 * aPacket.size()));
    PutName(lOut, "afpf");
    PutBE32(lOut, uint32_t(8 * aPacket.size()));
    lOut.insert(lOut.end(), aPacket.begin(), aPacket.end());
    return lOut;
}

// Any top-level TAG item.
Bytes Item(const char* apszName, const Bytes& aValue)
{
    Bytes lOut;
    PutName(lOut, apszName);
    PutBE32(lOut, uint32_t(8 * aValue.size()));
    lOut.insert(lOut.end(), aValue.begin(), aValue.end());
    return lOut;
}

void WriteFile(const std::string& aName, const Bytes& aBytes)
{
    std::FILE* lpFile = std::fopen(aName.c_str(), "wb");
    ASSERT_NE(lpFile, nullptr);
    if (!aBytes.empty()) {
        EXPECT_EQ(std::fwrite(aBytes.data(), 1, aBytes.size(), lpFile), aBytes.size());
    }
    std::fclose(lpFile);
}

Bytes ReadFileBytes(const std::string& aName)
{
    Bytes lOut;
    std::FILE* lpFile = std::fopen(aName.c_str(), "rb");
    if (lpFile == nullptr)
        return lOut;
    int c;
    while ((c = std::fgetc(lpFile)) != EOF)
        lOut.push_back(uint8_t(c));
    std::fclose(lpFile);
    return lOut;
}

class FileLayerTest : public ::testing::Test {
protected:
    // A reading layer as the stack builder leaves it: "AF" and "PF" registered.
    void OpenReader(const Bytes& aImage)
    {
        WriteFile("in.mdi", aImage);
        EXPECT_EQ(cLayer.RegisterTag("AF"), SUCCESSFUL);
        EXPECT_EQ(cLayer.RegisterTag("PF"), SUCCESSFUL);
        ASSERT_EQ(cLayer.OpenFile("in.mdi", 0, 0), SUCCESSFUL);
    }

    Outcome ReceiveNext(Packet& aView)
    {
        uint32_t liuTimeout = 0;
        return cLayer.Receive(&aView, &liuTimeout, 0);
    }

    TempDir cDir;
    FileLayer cLayer;
};

TEST_F(FileLayerTest, ConstructionValues)
{
    EXPECT_EQ(cLayer.cHeaderSize, 32u);
    EXPECT_EQ(cLayer.cMaxPacketSize, 4968u);
    EXPECT_EQ(cLayer.cOpen, 0u);
    EXPECT_EQ(cLayer.cFrameLimit, 10);
    EXPECT_EQ(cLayer.cReceivePacket->cCapacity, 4968u);
    EXPECT_EQ(cLayer.cReceivePacket->cProtocol, cLayer.cReceivedType);
}

// Packets come out in file order, with and without the "time" item, as
// views of the layer's own buffer, and playback starts again at the end.
TEST_F(FileLayerTest, PlaysRecordsInOrderInAnEndlessLoop)
{
    const Bytes lA = MakePacket("AF", 40, 1);
    const Bytes lB = MakePacket("PF", 17, 2);
    const Bytes lC = MakePacket("AF", 4968, 3);
    OpenReader(Concat({Record(lA, 0, 400000000), RecordWithoutTime(lB), Record(lC, 1, 0)}));

    Packet lView;
    for (int liRound = 0; liRound < 3; ++liRound) {
        for (const Bytes* lpExpected : {&lA, &lB, &lC}) {
            ASSERT_EQ(ReceiveNext(lView), SUCCESSFUL);
            EXPECT_EQ(PacketBytes(lView), *lpExpected);
            EXPECT_EQ(lView.cBuffer, cLayer.cReceivePacket->cBuffer);
            EXPECT_EQ(std::string(lView.cProtocol.Text()), std::string(lpExpected->begin(), lpExpected->begin() + 2));
        }
    }
    EXPECT_EQ(cLayer.GetStatus(), 0);
}

TEST_F(FileLayerTest, OneRecordIsDeliveredOnEveryReceive)
{
    const Bytes lA = MakePacket("PF", 100, 9);
    OpenReader(Record(lA));
    Packet lView;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ReceiveNext(lView), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lView), lA);
    }
}

// Whatever stands before a good record is passed over; the good record is
// then delivered on every call.
TEST_F(FileLayerTest, SkipsWhatItCannotDeliver)
{
    const Bytes lGood = MakePacket("AF", 30, 5);
    Bytes lOtherInner;
    PutName(lOtherInner, "fio_");
    PutBE32(lOtherInner, 8 * 16);
    PutName(lOtherInner, "xxxx");
    PutBE32(lOtherInner, 64);
    for (int i = 0; i < 8; ++i)
        lOtherInner.push_back(0);
    Bytes lTimeThenJunk = Record(MakePacket("AF", 10));
    lTimeThenJunk[24] = 'j'; // "time" not followed by "afpf"

    struct Case {
        const char* what;
        Bytes before;
    };
    const Case kCases[] = {
        {"a \"time\" item of 32 bits", [] {
             Bytes lRec = Record(MakePacket("AF", 20));
             lRec[15] = 32;
             return lRec;
         }()},
        {"a \"time\" item of 128 bits", [] {
             Bytes lRec = Record(MakePacket("PF", 20));
             lRec[15] = 128;
             return lRec;
         }()},
        {"a top-level item other than fio_", Item("dlfc", Bytes(13, 0x55))},
        {"a packet of 4969 bytes", Record(MakePacket("AF", 4969))},
        {"a packet of an unregistered type", Record(MakePacket("TA", 50))},
        {"a packet shorter than two bytes", Record(MakePacket("A", 1))},
        {"an inner item other than time and afpf", lOtherInner},
        {"time not followed by afpf", lTimeThenJunk},
    };
    for (const Case& lCase : kCases) {
        SCOPED_TRACE(lCase.what);
        FileLayer lLayer;
        EXPECT_EQ(lLayer.RegisterTag("AF"), SUCCESSFUL);
        EXPECT_EQ(lLayer.RegisterTag("PF"), SUCCESSFUL);
        WriteFile("skip.mdi", Concat({lCase.before, Record(lGood)}));
        ASSERT_EQ(lLayer.OpenFile("skip.mdi", 0, 0), SUCCESSFUL);
        Packet lView;
        for (int i = 0; i < 3; ++i) {
            uint32_t liuTimeout = 0;
            ASSERT_EQ(lLayer.Receive(&lView, &liuTimeout, 0), SUCCESSFUL);
            EXPECT_EQ(PacketBytes(lView), lGood);
        }
        EXPECT_EQ(lLayer.GetStatus(), 0);
    }
}

// The record after a skipped "time" item of the wrong length starts right
// after that item's own length, not after its packet.
TEST_F(FileLayerTest, BadTimeItemSkipsTheWholeRecordByItsLength)
{
    const Bytes lSkipped = MakePacket("AF", 12, 1);
    const Bytes lNext = MakePacket("PF", 12, 2);
    // The bad record's "fio_" value also covers a whole record of its own,
    // which must go with it.
    const Bytes lInside = Record(MakePacket("AF", 12, 3));
    Bytes lBad = Concat({Record(lSkipped), lInside});
    lBad[15] = 32;
    SetBE32(lBad, 4, uint32_t(192 + 8 * 12 + 8 * lInside.size()));
    OpenReader(Concat({lBad, Record(lNext)}));
    Packet lView;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ReceiveNext(lView), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lView), lNext);
    }
}

// A record whose length runs past the end of the file, or whose items do
// not fit in it, is stepped over up to the next record name: the records
// after it play, in order, pass after pass.
TEST_F(FileLayerTest, ARecordWithABadLengthHidesNothingAfterIt)
{
    const Bytes lA = MakePacket("AF", 30, 1);
    const Bytes lB = MakePacket("PF", 40, 2);
    Bytes lHugeAfpf = Record(MakePacket("AF", 50, 3));
    SetBE32(lHugeAfpf, 28, 0xFFFFFFFF);
    Bytes lHugeFio = Record(MakePacket("AF", 50, 4));
    SetBE32(lHugeFio, 4, 0xFFFFFFFF);
    Bytes lItemsTooLong = Record(MakePacket("AF", 50, 5));
    SetBE32(lItemsTooLong, 4, 192 + 8 * 10); // room for 10 packet bytes, 50 announced
    Bytes lNoTimeTooLong = RecordWithoutTime(MakePacket("AF", 50, 6));
    SetBE32(lNoTimeTooLong, 12, 8 * 51);
    // A record name inside the damaged data that starts no record.
    Bytes lFalseName = Record(MakePacket("AF", 50, 7));
    SetBE32(lFalseName, 4, 0xFFFFFF00);
    const Bytes lDecoy = {'f', 'i', 'o', '_', 0xFF, 0xFF, 0xFF, 0xFF};
    lFalseName.insert(lFalseName.begin() + 40, lDecoy.begin(), lDecoy.end());

    struct Case {
        const char* what;
        Bytes image;
    };
    const Case kCases[] = {
        {"first afpf length 0xFFFFFFFF", Concat({lHugeAfpf, Record(lA), Record(lB)})},
        {"first fio_ length 0xFFFFFFFF", Concat({lHugeFio, Record(lA), Record(lB)})},
        {"items longer than their record", Concat({Record(lA), lItemsTooLong, Record(lB)})},
        {"the same without a time item", Concat({Record(lA), lNoTimeTooLong, Record(lB)})},
        {"bytes that are no item", Concat({Record(lA), Bytes{1, 2, 3, 4, 5, 6, 7}, Record(lB)})},
        {"a name that starts no record", Concat({lFalseName, Record(lA), Record(lB)})},
    };
    for (const Case& lCase : kCases) {
        SCOPED_TRACE(lCase.what);
        FileLayer lLayer;
        EXPECT_EQ(lLayer.RegisterTag("AF"), SUCCESSFUL);
        EXPECT_EQ(lLayer.RegisterTag("PF"), SUCCESSFUL);
        WriteFile("damaged.mdi", lCase.image);
        ASSERT_EQ(lLayer.OpenFile("damaged.mdi", 0, 0), SUCCESSFUL);
        Packet lView;
        for (int liPass = 0; liPass < 3; ++liPass) {
            for (const Bytes* lpExpected : {&lA, &lB}) {
                uint32_t liuTimeout = 0;
                ASSERT_EQ(lLayer.Receive(&lView, &liuTimeout, 0), SUCCESSFUL) << "pass " << liPass;
                EXPECT_EQ(PacketBytes(lView), *lpExpected);
            }
        }
        EXPECT_EQ(lLayer.GetStatus(), 0);
    }
}

TEST_F(FileLayerTest, CutOffLastRecordEndsThePassOnce)
{
    const Bytes lA = MakePacket("AF", 25, 1);
    const Bytes lB = MakePacket("PF", 25, 2);
    Bytes lCut = Record(MakePacket("AF", 200, 3));
    lCut.resize(32 + 20); // header whole, packet cut short
    OpenReader(Concat({Record(lA), Record(lB), lCut}));

    Packet lView;
    ASSERT_EQ(ReceiveNext(lView), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lView), lA);
    ASSERT_EQ(ReceiveNext(lView), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lView), lB);
    EXPECT_EQ(ReceiveNext(lView), TIME_OUT);
    EXPECT_EQ(cLayer.GetStatus(), END_OF_FILE);
    EXPECT_EQ(cLayer.GetStatus(), 0);
    // Then the file plays again from the start.
    ASSERT_EQ(ReceiveNext(lView), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lView), lA);
    ASSERT_EQ(ReceiveNext(lView), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lView), lB);
    EXPECT_EQ(ReceiveNext(lView), TIME_OUT);
}

TEST_F(FileLayerTest, LastRecordShorterThanAHeaderIsNeverRead)
{
    const Bytes lA = MakePacket("AF", 25, 1);
    const Bytes lShort = RecordWithoutTime(MakePacket("PF", 10, 2)); // 26 bytes
    ASSERT_LT(lShort.size(), 32u);
    OpenReader(Concat({Record(lA), lShort}));
    Packet lView;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ReceiveNext(lView), SUCCESSFUL);
        EXPECT_EQ(PacketBytes(lView), lA);
    }
    EXPECT_EQ(cLayer.GetStatus(), 0);
}

// Files that cannot give a packet fail every Receive with their message,
// and a file with nothing deliverable fails after one pass instead of
// searching for ever.
TEST_F(FileLayerTest, FilesWithoutAPacketFailWithTheirMessage)
{
    Bytes lCutFirst = Record(MakePacket("AF", 100));
    lCutFirst.resize(60);
    struct Case {
        const char* what;
        Bytes image;
        const char* message;
    };
    const Case kCases[] = {
        {"31 bytes", Bytes(31, 0), "MDI File is too short (31).\n"},
        {"empty file", Bytes(), "MDI File is too short (0).\n"},
        {"first record cut short", lCutFirst, "MDI File doesn't contain at least one AF packet.\n"},
        {"only unregistered packets",
         Concat({Record(MakePacket("TA", 40)), Record(MakePacket("XY", 40)), Item("abcd", Bytes(40, 1))}),
         "MDI File doesn't contain any AF or PF packet.\n"},
        {"only oversized packets", Concat({Record(MakePacket("AF", 5000)), Record(MakePacket("PF", 6000))}),
         "MDI File doesn't contain any AF or PF packet.\n"},
        {"no fio_ item at all", Concat({Item("abcd", Bytes(100, 1)), Item("efgh", Bytes(3, 1))}),
         "MDI File doesn't contain any AF or PF packet.\n"},
    };
    for (const Case& lCase : kCases) {
        SCOPED_TRACE(lCase.what);
        FileLayer lLayer;
        EXPECT_EQ(lLayer.RegisterTag("AF"), SUCCESSFUL);
        EXPECT_EQ(lLayer.RegisterTag("PF"), SUCCESSFUL);
        WriteFile("bad.mdi", lCase.image);
        ASSERT_EQ(lLayer.OpenFile("bad.mdi", 0, 0), SUCCESSFUL);
        Packet lView;
        for (int i = 0; i < 2; ++i) {
            uint32_t liuTimeout = 0;
            testing::internal::CaptureStdout();
            const Outcome liuResult = lLayer.Receive(&lView, &liuTimeout, 0);
            const std::string lOutput = testing::internal::GetCapturedStdout();
            EXPECT_EQ(liuResult, FAILED);
            EXPECT_EQ(lOutput, lCase.message);
        }
        EXPECT_EQ(lLayer.GetStatus(), 0);
    }
}

TEST_F(FileLayerTest, UnopenedLayerReportsAnEmptyImage)
{
    Packet lView;
    uint32_t liuTimeout = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cLayer.Receive(&lView, &liuTimeout, 0), FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MDI File is too short (0).\n");
}

TEST_F(FileLayerTest, OpenFailures)
{
    WriteFile("big.mdi", Bytes(524289, 0));
    WriteFile("limit.mdi", Concat({Record(MakePacket("AF", 10)), Bytes(524288 - 42, 0)}));
    ASSERT_EQ(mkdir("folder.mdi", 0700), 0);

    struct Case {
        const char* name;
        uint32_t record;
        OutcomeResult result;
        const char* message;
    };
    const Case kCases[] = {
        {"missing.mdi", 0, FAILED, "\n\tUnable to open MDI file\n"},
        {"no-such-dir/out.mdi", 1, FAILED, "\n\tUnable to open MDI file\n"},
        {"big.mdi", 0, FAILED, "MDI file size (524289) is too big.\n"},
        // A folder is no file, to read or to record (the system lets it be
        // opened for reading, and gives it a size of its own).
        {"folder.mdi", 0, FAILED, "\n\tUnable to open MDI file\n"},
        {"folder.mdi", 1, FAILED, "\n\tUnable to open MDI file\n"},
        {"limit.mdi", 0, SUCCESSFUL, ""},
    };
    for (const Case& lCase : kCases) {
        SCOPED_TRACE(lCase.name);
        FileLayer lLayer;
        testing::internal::CaptureStdout();
        EXPECT_EQ(lLayer.OpenFile(lCase.name, lCase.record, 5), lCase.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), lCase.message);
        if (lCase.result == FAILED) {
            EXPECT_EQ(lLayer.GetStatus(), FILE_OPEN_FAILED);
            EXPECT_EQ(lLayer.cOpen, 0u);
            EXPECT_EQ(lLayer.cFileSize, 0);
        } else {
            EXPECT_EQ(lLayer.GetStatus(), 0);
            EXPECT_EQ(lLayer.cOpen, 1u);
            EXPECT_EQ(lLayer.cFileSize, 524288);
        }
    }
}

// A failed open drops the image loaded before: nothing plays from it.
TEST_F(FileLayerTest, FailedReopenLeavesAnEmptyImage)
{
    OpenReader(Record(MakePacket("AF", 10)));
    testing::internal::CaptureStdout();
    EXPECT_EQ(cLayer.OpenFile("missing.mdi", 0, 0), FAILED);
    Packet lView;
    uint32_t liuTimeout = 0;
    EXPECT_EQ(cLayer.Receive(&lView, &liuTimeout, 0), FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n\tUnable to open MDI file\nMDI File is too short (0).\n");
}

TEST_F(FileLayerTest, PausesOnceBeforeReading)
{
    const Bytes lA = MakePacket("AF", 10);
    OpenReader(Record(lA));
    Packet lView;
    uint32_t liuTimeout = 120;
    const auto lStart = std::chrono::steady_clock::now();
    ASSERT_EQ(cLayer.Receive(&lView, &liuTimeout, 0), SUCCESSFUL);
    const auto lElapsed = std::chrono::steady_clock::now() - lStart;
    EXPECT_GE(lElapsed, std::chrono::milliseconds(120));
    EXPECT_LT(lElapsed, std::chrono::milliseconds(2000));
    EXPECT_EQ(liuTimeout, 0u);
    EXPECT_EQ(PacketBytes(lView), lA);
}

// A task asked to suspend during the pause leaves it at once and reads
// nothing, so the next packet is still the first.
TEST_F(FileLayerTest, SuspendEndsThePause)
{
    const Bytes lA = MakePacket("AF", 10, 1);
    const Bytes lB = MakePacket("AF", 10, 2);
    OpenReader(Concat({Record(lA), Record(lB)}));
    Packet lView;
    StepTask lTask([&] {
        uint32_t liuTimeout = 20000;
        return cLayer.Receive(&lView, &liuTimeout, 0);
    });
    ASSERT_TRUE(lTask.successful());
    ASSERT_EQ(lTask.start(0), RTEMS_SUCCESSFUL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto lStart = std::chrono::steady_clock::now();
    ASSERT_EQ(lTask.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_LT(std::chrono::steady_clock::now() - lStart, std::chrono::milliseconds(5000));
    EXPECT_EQ(lTask.cSteps.load(), 1);
    EXPECT_EQ(lTask.cLastResult.load(), TIME_OUT);
    lTask.destroy();
    EXPECT_EQ(cLayer.GetStatus(), 0);
    ASSERT_EQ(ReceiveNext(lView), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lView), lA);
}

// --- recording ---

// An AF packet with sequence number aiSeq at bytes 6-7.
Bytes AfWithSeq(uint16_t aiSeq, size_t n = 20)
{
    Bytes lPacket = MakePacket("AF", n, uint8_t(aiSeq));
    lPacket[6] = uint8_t(aiSeq >> 8);
    lPacket[7] = uint8_t(aiSeq);
    return lPacket;
}

// A PFT fragment with Pseq aiSeq at bytes 2-3.
Bytes PfWithSeq(uint16_t aiSeq, size_t n = 20)
{
    Bytes lPacket = MakePacket("PF", n, uint8_t(aiSeq));
    lPacket[2] = uint8_t(aiSeq >> 8);
    lPacket[3] = uint8_t(aiSeq);
    return lPacket;
}

Outcome SendBytes(FileLayer& aLayer, const Bytes& aBytes)
{
    Packet lPacket(uint32_t(aBytes.size()));
    EXPECT_EQ(lPacket.Append(uint32_t(aBytes.size()), aBytes.data()), SUCCESSFUL);
    lPacket.cProtocol = aBytes[0] == 'A' ? "AF" : "PF";
    return aLayer.Send(&lPacket);
}

TEST_F(FileLayerTest, RecordImageIsByteExact)
{
    const Bytes lPacket = {'P', 'F', 0x00, 0x03, 0xAA, 0xBB};
    ASSERT_EQ(cLayer.OpenFile("rec.mdi", 1, 10), SUCCESSFUL);
    cLayer.cFrameCount = 2; // frame 3 once Pseq 3 is seen
    ASSERT_EQ(SendBytes(cLayer, lPacket), SUCCESSFUL);
    cLayer.CloseFile();

    const Bytes lExpected = {
        'f', 'i', 'o', '_', 0x00, 0x00, 0x00, 0xF0,             // 192 + 8 * 6 bits
        't', 'i', 'm', 'e', 0x00, 0x00, 0x00, 0x40,             // 64 bits
        0x00, 0x00, 0x00, 0x01, 0x0B, 0xEB, 0xC2, 0x00,         // 1 s, 200000000 ns
        'a', 'f', 'p', 'f', 0x00, 0x00, 0x00, 0x30,             // 48 bits
        'P', 'F', 0x00, 0x03, 0xAA, 0xBB,
    };
    EXPECT_EQ(ReadFileBytes("rec.mdi"), lExpected);

    // And the reader takes it back.
    FileLayer lReader;
    EXPECT_EQ(lReader.RegisterTag("PF"), SUCCESSFUL);
    ASSERT_EQ(lReader.OpenFile("rec.mdi", 0, 0), SUCCESSFUL);
    Packet lView;
    uint32_t liuTimeout = 0;
    ASSERT_EQ(lReader.Receive(&lView, &liuTimeout, 0), SUCCESSFUL);
    EXPECT_EQ(PacketBytes(lView), lPacket);
}

struct Written {
    uint32_t seconds;
    uint32_t nanos;
    Bytes packet;
};

// Splits a recording into its records (all with the "time" item).
std::vector<Written> ParseRecording(const Bytes& aFile)
{
    auto lBE32 = [&](size_t at) {
        return (uint32_t(aFile[at]) << 24) | (uint32_t(aFile[at + 1]) << 16) | (uint32_t(aFile[at + 2]) << 8) |
               aFile[at + 3];
    };
    std::vector<Written> lOut;
    size_t lAt = 0;
    while (lAt + 32 <= aFile.size()) {
        EXPECT_EQ(std::string(aFile.begin() + lAt, aFile.begin() + lAt + 4), "fio_");
        EXPECT_EQ(std::string(aFile.begin() + lAt + 8, aFile.begin() + lAt + 12), "time");
        EXPECT_EQ(std::string(aFile.begin() + lAt + 24, aFile.begin() + lAt + 28), "afpf");
        const uint32_t liuN = lBE32(lAt + 28) / 8;
        EXPECT_EQ(lBE32(lAt + 4), 192 + 8 * liuN);
        EXPECT_EQ(lBE32(lAt + 12), 64u);
        if (lAt + 32 + liuN > aFile.size())
            break;
        lOut.push_back({lBE32(lAt + 16), lBE32(lAt + 20),
                        Bytes(aFile.begin() + lAt + 32, aFile.begin() + lAt + 32 + liuN)});
        lAt += 32 + liuN;
    }
    EXPECT_EQ(lAt, aFile.size());
    return lOut;
}

TEST_F(FileLayerTest, RecordingStopsAtTheFrameLimit)
{
    ASSERT_EQ(cLayer.OpenFile("rec.mdi", 1, 3), SUCCESSFUL);
    const Bytes l7a = AfWithSeq(7, 20);
    const Bytes l7b = PfWithSeq(7, 30);
    const Bytes l8 = AfWithSeq(8, 40);
    EXPECT_EQ(SendBytes(cLayer, l7a), SUCCESSFUL);
    EXPECT_EQ(SendBytes(cLayer, l7b), SUCCESSFUL);
    EXPECT_EQ(SendBytes(cLayer, l8), SUCCESSFUL);
    EXPECT_EQ(cLayer.GetStatus(), 0);
    EXPECT_EQ(SendBytes(cLayer, AfWithSeq(9)), FAILED);
    EXPECT_EQ(cLayer.GetStatus(), END_OF_FILE);
    EXPECT_EQ(cLayer.cOpen, 0u);
    // Once closed by the limit every further packet is refused the same way.
    EXPECT_EQ(SendBytes(cLayer, AfWithSeq(10)), FAILED);
    EXPECT_EQ(cLayer.GetStatus(), END_OF_FILE);

    // Closed by the limit: the records are in the file already.
    const std::vector<Written> lRecords = ParseRecording(ReadFileBytes("rec.mdi"));
    ASSERT_EQ(lRecords.size(), 3u);
    EXPECT_EQ(lRecords[0].seconds, 0u);
    EXPECT_EQ(lRecords[0].nanos, 400000000u);
    EXPECT_EQ(lRecords[0].packet, l7a);
    EXPECT_EQ(lRecords[1].seconds, 0u);
    EXPECT_EQ(lRecords[1].nanos, 400000000u);
    EXPECT_EQ(lRecords[1].packet, l7b);
    EXPECT_EQ(lRecords[2].seconds, 0u);
    EXPECT_EQ(lRecords[2].nanos, 800000000u);
    EXPECT_EQ(lRecords[2].packet, l8);
}

TEST_F(FileLayerTest, TimestampsAdvance400MsPerFrame)
{
    // The first packet carries sequence 0, the initial last sequence, so it
    // is frame 0.
    ASSERT_EQ(cLayer.OpenFile("rec.mdi", 1, 100), SUCCESSFUL);
    for (uint16_t liSeq = 0; liSeq <= 6; ++liSeq)
        ASSERT_EQ(SendBytes(cLayer, PfWithSeq(liSeq)), SUCCESSFUL);
    cLayer.CloseFile();

    const std::vector<Written> lRecords = ParseRecording(ReadFileBytes("rec.mdi"));
    const std::pair<uint32_t, uint32_t> kExpected[] = {
        {0, 0}, {0, 400000000}, {0, 800000000}, {1, 200000000}, {1, 600000000}, {2, 0}, {2, 400000000},
    };
    ASSERT_EQ(lRecords.size(), std::size(kExpected));
    for (size_t i = 0; i < lRecords.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lRecords[i].seconds, kExpected[i].first);
        EXPECT_EQ(lRecords[i].nanos, kExpected[i].second);
    }
}

TEST_F(FileLayerTest, FrameLimitZeroRefusesTheFirstPacket)
{
    ASSERT_EQ(cLayer.OpenFile("rec.mdi", 1, 0), SUCCESSFUL);
    EXPECT_EQ(SendBytes(cLayer, AfWithSeq(0)), FAILED);
    EXPECT_EQ(cLayer.GetStatus(), END_OF_FILE);
    EXPECT_TRUE(ReadFileBytes("rec.mdi").empty());
}

// The last sequence survives a new recording: the same sequence first in
// the new file is not a new frame.
TEST_F(FileLayerTest, LastSequenceIsKeptAcrossOpens)
{
    ASSERT_EQ(cLayer.OpenFile("a.mdi", 1, 10), SUCCESSFUL);
    ASSERT_EQ(SendBytes(cLayer, AfWithSeq(5)), SUCCESSFUL);
    ASSERT_EQ(cLayer.OpenFile("b.mdi", 1, 10), SUCCESSFUL);
    ASSERT_EQ(SendBytes(cLayer, AfWithSeq(5)), SUCCESSFUL);
    cLayer.CloseFile();
    const std::vector<Written> lRecords = ParseRecording(ReadFileBytes("b.mdi"));
    ASSERT_EQ(lRecords.size(), 1u);
    EXPECT_EQ(lRecords[0].nanos, 0u);
    EXPECT_EQ(ParseRecording(ReadFileBytes("a.mdi")).size(), 1u);
}

TEST_F(FileLayerTest, RecordsReachTheFileWhenClosed)
{
    ASSERT_EQ(cLayer.OpenFile("rec.mdi", 1, 10), SUCCESSFUL);
    ASSERT_EQ(SendBytes(cLayer, AfWithSeq(1, 100)), SUCCESSFUL);
    ASSERT_EQ(SendBytes(cLayer, AfWithSeq(2, 200)), SUCCESSFUL);
    cLayer.CloseFile();
    EXPECT_EQ(cLayer.cOpen, 0u);
    EXPECT_EQ(ReadFileBytes("rec.mdi").size(), size_t(32 + 100 + 32 + 200));
    // Nothing is written after the close.
    EXPECT_EQ(SendBytes(cLayer, AfWithSeq(3)), FAILED);
    EXPECT_EQ(cLayer.GetStatus(), FILE_WRITE_FAILED);
    EXPECT_EQ(ReadFileBytes("rec.mdi").size(), size_t(32 + 100 + 32 + 200));
}

// A device that refuses every write (as a full disk does): the send of
// the first packet fails, not some later one, and so does every send after.
TEST_F(FileLayerTest, AWriteErrorFailsTheSendItHits)
{
    ASSERT_EQ(cLayer.OpenFile("/dev/full", 1, 10), SUCCESSFUL);
    EXPECT_EQ(SendBytes(cLayer, AfWithSeq(0, 100)), FAILED);
    EXPECT_EQ(cLayer.GetStatus(), FILE_WRITE_FAILED);
    EXPECT_EQ(SendBytes(cLayer, AfWithSeq(1, 100)), FAILED);
    EXPECT_EQ(cLayer.GetStatus(), FILE_WRITE_FAILED);
    cLayer.CloseFile();
}

// A disk that fills up inside a frame: the send that hits it fails, the
// file is cut back to the end of the frame before, and nothing more is
// written. A file size limit plays the full disk, in a child process so
// that this one keeps its limits.
TEST_F(FileLayerTest, AWriteErrorInsideAFrameCutsTheFileBackToTheFrameBefore)
{
    const Bytes lFrame1 = AfWithSeq(1, 100);
    const Bytes lFrame2a = PfWithSeq(2, 300);
    const Bytes lFrame2b = PfWithSeq(2, 300);
    // Frame 1 and the first record of frame 2 fit, the second only in part.
    const rlim_t kLimit = (32 + 100) + (32 + 300) + 100;
    const pid_t liChild = fork();
    ASSERT_GE(liChild, 0);
    if (liChild == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lLimit{kLimit, kLimit};
        int liStep = setrlimit(RLIMIT_FSIZE, &lLimit) == 0 ? 0 : 1;
        FileLayer lRecorder;
        if (liStep == 0 && lRecorder.OpenFile("rec.mdi", 1, 10) != SUCCESSFUL)
            liStep = 2;
        if (liStep == 0 && (SendBytes(lRecorder, lFrame1) != SUCCESSFUL || SendBytes(lRecorder, lFrame2a) != SUCCESSFUL))
            liStep = 3;
        if (liStep == 0 && (SendBytes(lRecorder, lFrame2b) != FAILED || lRecorder.GetStatus() != FILE_WRITE_FAILED))
            liStep = 4;
        if (liStep == 0 && SendBytes(lRecorder, AfWithSeq(3, 10)) != FAILED)
            liStep = 5;
        _exit(liStep);
    }
    int liStatus = 0;
    ASSERT_EQ(waitpid(liChild, &liStatus, 0), liChild);
    ASSERT_TRUE(WIFEXITED(liStatus));
    EXPECT_EQ(WEXITSTATUS(liStatus), 0) << "the step of the child that went wrong";
    const std::vector<Written> lRecords = ParseRecording(ReadFileBytes("rec.mdi"));
    ASSERT_EQ(lRecords.size(), 1u);
    EXPECT_EQ(lRecords[0].packet, lFrame1);
}

TEST_F(FileLayerTest, ReadingLayerRefusesToRecord)
{
    OpenReader(Record(MakePacket("AF", 10)));
    EXPECT_EQ(SendBytes(cLayer, AfWithSeq(1)), FAILED);
    EXPECT_EQ(cLayer.GetStatus(), FILE_WRITE_FAILED);
}

TEST_F(FileLayerTest, RecordingEmptiesAnExistingFile)
{
    WriteFile("rec.mdi", Bytes(1000, 7));
    ASSERT_EQ(cLayer.OpenFile("rec.mdi", 1, 10), SUCCESSFUL);
    cLayer.CloseFile();
    EXPECT_TRUE(ReadFileBytes("rec.mdi").empty());
}

// What the recorder writes the reader plays back, in order.
TEST_F(FileLayerTest, RecordingPlaysBack)
{
    const std::vector<Bytes> lPackets = {PfWithSeq(1, 1458), PfWithSeq(1, 300), PfWithSeq(2, 1458), AfWithSeq(3, 64)};
    {
        FileLayer lRecorder;
        ASSERT_EQ(lRecorder.OpenFile("rec.mdi", 1, 10), SUCCESSFUL);
        for (const Bytes& lPacket : lPackets)
            ASSERT_EQ(SendBytes(lRecorder, lPacket), SUCCESSFUL);
    } // the destructor closes the file

    OpenReader(ReadFileBytes("rec.mdi"));
    Packet lView;
    for (int liRound = 0; liRound < 2; ++liRound) {
        for (const Bytes& lPacket : lPackets) {
            ASSERT_EQ(ReceiveNext(lView), SUCCESSFUL);
            EXPECT_EQ(PacketBytes(lView), lPacket);
        }
    }
}

} // namespace
