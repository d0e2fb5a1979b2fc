#include "networking/transport/FileLayerFixture.h"

using namespace filelayertest;

namespace {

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
