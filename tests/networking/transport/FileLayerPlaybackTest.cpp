#include "networking/transport/FileLayerFixture.h"

using namespace filelayertest;

namespace {

TEST_F(FileLayerTest, ConstructionValues)
{
    EXPECT_EQ(cLayer.cHeaderSize, 32u);
    EXPECT_EQ(cLayer.cMaxPacketSize, 4968u);
    EXPECT_EQ(cLayer.cOpen, 0u);
    EXPECT_EQ(cLayer.cFrameLimit, 10);
    EXPECT_EQ(cLayer.cReceivePacket->GetCapacity(), 4968u);
    EXPECT_EQ(cLayer.cReceivePacket->Protocol(), cLayer.cReceivedType);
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
            EXPECT_EQ(lView.View().Data(), cLayer.cReceivePacket->View().Data());
            EXPECT_EQ(std::string(lView.Protocol().Text()), std::string(lpExpected->begin(), lpExpected->begin() + 2));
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

} // namespace
