#include "networking/wire/Packet.h"

#include "networking/wire/AFPacket.h"
#include "networking/wire/MDIUnit.h"
#include "networking/interface/PacketCopy.h"
#include "networking/wire/StatusCodes.h"
#include "networking/wire/TAGPacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t SOURCE[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

Bytes Content(const Packet& aPacket)
{
    return Bytes(aPacket.View().Data(), aPacket.View().Data() + aPacket.GetSize());
}

// A payload-carrying packet as a derived class would set one up.
struct Framed : Packet {
    Framed(uint32_t aiuCapacity, uint32_t aiuPayloadOffset)
        : Packet(aiuCapacity)
    {
        PlacePayload(aiuPayloadOffset, 0);
    }
    // A length its header gave, whatever the bytes are.
    void SetPayloadLength(uint32_t aiuLength) { ResizePayload(aiuLength); }
};

} // namespace

TEST(Packet, Construction)
{
    Packet lOwned(8);
    EXPECT_NE(lOwned.View().Data(), nullptr);
    EXPECT_EQ(lOwned.OwnsBuffer(), true);
    EXPECT_EQ(lOwned.GetCapacity(), 8u);
    EXPECT_EQ(lOwned.GetSize(), 0u);
    EXPECT_EQ(lOwned.WriteOffset(), 0u);
    EXPECT_EQ(lOwned.ReadOffset(), 0u);
    EXPECT_TRUE(lOwned.Protocol().Empty());
    EXPECT_TRUE(lOwned.PayloadProtocol().Empty());
    EXPECT_EQ(lOwned.GetError(), 0);
    EXPECT_EQ(lOwned.Parse(), SUCCESSFUL);

    Packet lEmpty(0);
    EXPECT_EQ(lEmpty.View().Data(), nullptr);
    EXPECT_EQ(lEmpty.OwnsBuffer(), false);
    EXPECT_EQ(lEmpty.GetCapacity(), 0u);
    EXPECT_EQ(lEmpty.Parse(), SUCCESSFUL);
}

TEST(Packet, AppendCopiesAsFarAsTheCapacityAllows)
{
    struct Case {
        uint32_t capacity;
        std::vector<uint32_t> appends; // lengths, in order
        std::vector<OutcomeResult> results;
        uint32_t size;
        int32_t error;
    } lCases[] = {
        {6, {10, 1}, {FAILED, FAILED}, 6, PACKET_WRITE_OVERFLOW},
        {6, {4, 2}, {SUCCESSFUL, SUCCESSFUL}, 6, 0},
        {6, {4, 3}, {SUCCESSFUL, FAILED}, 6, PACKET_WRITE_OVERFLOW},
        {6, {6, 0}, {SUCCESSFUL, SUCCESSFUL}, 6, 0},
        {0, {0}, {SUCCESSFUL}, 0, 0},
        {0, {1}, {FAILED}, 0, PACKET_WRITE_OVERFLOW},
    };
    for (const Case& c : lCases) {
        Packet lPacket(c.capacity);
        uint32_t liuOffset = 0;
        for (std::size_t i = 0; i < c.appends.size(); ++i) {
            EXPECT_EQ(lPacket.Append(c.appends[i], SOURCE + liuOffset), c.results[i]) << c.capacity << " #" << i;
            liuOffset += c.appends[i];
        }
        EXPECT_EQ(lPacket.GetSize(), c.size);
        EXPECT_EQ(lPacket.WriteOffset(), c.size);
        EXPECT_EQ(Content(lPacket), Bytes(SOURCE, SOURCE + c.size));
        EXPECT_EQ(lPacket.GetError(), c.error);
    }
}

TEST(Packet, ErrorIsStickyAndReadOnce)
{
    Packet lPacket(4);
    EXPECT_EQ(lPacket.Append(5, SOURCE), FAILED);
    // A later success does not clear the code.
    uint8_t lcOut[8];
    EXPECT_EQ(lPacket.Append(0, SOURCE), SUCCESSFUL);
    EXPECT_EQ(lPacket.Read(1, lcOut), SUCCESSFUL);
    EXPECT_EQ(lPacket.GetError(), PACKET_WRITE_OVERFLOW);
    EXPECT_EQ(lPacket.GetError(), 0);
    // The latest failure is the one kept.
    EXPECT_EQ(lPacket.Append(1, SOURCE), FAILED);
    lPacket.ResetPositions();
    EXPECT_EQ(lPacket.Read(8, lcOut), FAILED);
    EXPECT_EQ(lPacket.GetError(), PACKET_READ_OVERFLOW);
}

TEST(Packet, SizeNeverPassesTheCapacity)
{
    // Writing again from the start (after ResetPositions) or a second
    // SetPayload adds to the size; the size must still never describe
    // bytes beyond the buffer, or Read (bounded by the size) would copy
    // from outside it.
    Packet lAppended(4);
    EXPECT_EQ(lAppended.Append(4, SOURCE), SUCCESSFUL);
    lAppended.ResetPositions();
    EXPECT_EQ(lAppended.Append(2, SOURCE), SUCCESSFUL);
    EXPECT_LE(lAppended.GetSize(), lAppended.GetCapacity());

    Framed lPayload(8, 4);
    EXPECT_EQ(lPayload.SetPayload(4, SOURCE), SUCCESSFUL);
    EXPECT_EQ(lPayload.SetPayload(4, SOURCE), SUCCESSFUL);
    EXPECT_EQ(lPayload.SetPayload(4, SOURCE), SUCCESSFUL);
    EXPECT_LE(lPayload.GetSize(), lPayload.GetCapacity());

    // Only read when the size is sound; otherwise the read itself overruns.
    ASSERT_LE(lAppended.GetSize(), lAppended.GetCapacity());
    uint8_t lcOut[32];
    lAppended.ResetPositions();
    EXPECT_EQ(lAppended.Read(32, lcOut), FAILED);
    EXPECT_LE(lAppended.ReadOffset(), lAppended.GetCapacity());
}

TEST(Packet, ReadCopiesAsFarAsTheDataGoes)
{
    Packet lPacket(10);
    EXPECT_EQ(lPacket.Append(6, SOURCE), SUCCESSFUL);
    uint8_t lcOut[16];
    std::memset(lcOut, 0xEE, sizeof lcOut);
    EXPECT_EQ(lPacket.Read(2, lcOut), SUCCESSFUL);
    EXPECT_EQ(lPacket.GetError(), 0);
    EXPECT_EQ(lPacket.Read(0, lcOut), SUCCESSFUL);
    EXPECT_EQ(lPacket.Read(10, lcOut), FAILED);
    EXPECT_EQ(lPacket.GetError(), PACKET_READ_OVERFLOW);
    EXPECT_EQ(Bytes(lcOut, lcOut + 5), (Bytes {3, 4, 5, 6, 0xEE}));
    EXPECT_EQ(lPacket.ReadOffset(), 6u);
    // At the end even a zero-length read fails, and nothing is copied.
    lcOut[0] = 0x77;
    EXPECT_EQ(lPacket.Read(1, lcOut), FAILED);
    EXPECT_EQ(lcOut[0], 0x77);
    EXPECT_EQ(lPacket.GetError(), PACKET_READ_OVERFLOW);
    EXPECT_EQ(lPacket.Read(0, lcOut), FAILED);
    EXPECT_EQ(lPacket.GetError(), PACKET_READ_OVERFLOW);
    EXPECT_EQ(lPacket.ReadOffset(), 6u);

    // Reading is bounded by the data, not by the capacity.
    lPacket.ResetPositions();
    EXPECT_EQ(lPacket.Read(7, lcOut), FAILED);
    EXPECT_EQ(lPacket.ReadOffset(), 6u);

    Packet lNone(0);
    EXPECT_EQ(lNone.Read(0, lcOut), FAILED);
    EXPECT_EQ(lNone.GetError(), PACKET_READ_OVERFLOW);
}

TEST(Packet, ResetPositionsKeepsTheSize)
{
    Packet lPacket(8);
    EXPECT_EQ(lPacket.Append(5, SOURCE), SUCCESSFUL);
    uint8_t lcOut[2];
    EXPECT_EQ(lPacket.Read(2, lcOut), SUCCESSFUL);
    lPacket.ResetPositions();
    EXPECT_EQ(lPacket.WriteOffset(), 0u);
    EXPECT_EQ(lPacket.ReadOffset(), 0u);
    EXPECT_EQ(lPacket.GetSize(), 5u);
}

TEST(Packet, SetPayloadWritesAtThePayloadAndKeepsTheLastLength)
{
    Framed lPacket(12, 4);
    EXPECT_EQ(lPacket.SetPayload(3, SOURCE), SUCCESSFUL);
    EXPECT_EQ(lPacket.SetPayload(5, SOURCE + 8), SUCCESSFUL);
    EXPECT_EQ(lPacket.GetPayloadSize(), 5u);
    EXPECT_EQ(lPacket.GetSize(), 8u);
    EXPECT_EQ(lPacket.WriteOffset(), 0u);
    EXPECT_EQ(Bytes(lPacket.View().Data() + 4, lPacket.View().Data() + 9), (Bytes {9, 10, 11, 12, 13}));

    uint8_t lcOut[8] = {0};
    EXPECT_EQ(lPacket.GetPayload(lcOut, sizeof lcOut), SUCCESSFUL);
    EXPECT_EQ(Bytes(lcOut, lcOut + 5), (Bytes {9, 10, 11, 12, 13}));
    EXPECT_EQ(lPacket.GetError(), 0);

    // Bounded by the capacity counted from the buffer start.
    Framed lSmall(8, 4);
    EXPECT_EQ(lSmall.SetPayload(6, SOURCE), FAILED);
    EXPECT_EQ(lSmall.GetPayloadSize(), 4u);
    EXPECT_EQ(lSmall.GetSize(), 4u);
    EXPECT_EQ(lSmall.GetError(), PACKET_WRITE_OVERFLOW);
    EXPECT_EQ(lSmall.SetPayload(0, SOURCE), SUCCESSFUL);
    EXPECT_EQ(lSmall.GetPayloadSize(), 0u);
}

TEST(Packet, ShareFromMakesAViewWithoutCopying)
{
    Packet lSource(16);
    EXPECT_EQ(lSource.Append(10, SOURCE), SUCCESSFUL);
    lSource.SetProtocol("AF");
    Framed lView(0, 0);
    lView.SetPayloadLength(77);
    lView.ShareFrom(&lSource);
    EXPECT_EQ(lView.View().Data(), lSource.View().Data());
    EXPECT_EQ(lView.GetSize(), 10u);
    EXPECT_EQ(lView.GetCapacity(), 16u);
    EXPECT_EQ(lView.Protocol(), lSource.Protocol());
    EXPECT_EQ(lView.OwnsBuffer(), false);
    // Positions and payload fields are the view's own: it reads nothing
    // until its positions are set.
    uint8_t lcFirst = 0;
    EXPECT_EQ(lView.Read(1, &lcFirst), FAILED);
    EXPECT_EQ(lView.GetError(), PACKET_READ_OVERFLOW);
    EXPECT_EQ(lView.GetPayloadSize(), 77u);
    lView.ResetPositions();
    EXPECT_EQ(lView.Read(1, &lcFirst), SUCCESSFUL);
    EXPECT_EQ(lcFirst, SOURCE[0]);
    // A change through the source shows in the view: nothing was copied.
    lSource.WritableBytes()[0] = 0x55;
    EXPECT_EQ(lView.View().Data()[0], 0x55);
}

TEST(Packet, ShareFromNothingChangesNothing)
{
    Packet lSource(4);
    EXPECT_EQ(lSource.Append(3, SOURCE), SUCCESSFUL);
    Packet lView;
    lView.ShareFrom(&lSource);
    lView.ShareFrom(nullptr);
    lView.ShareFromPayload(nullptr);
    EXPECT_EQ(lView.View().Data(), lSource.View().Data());
    EXPECT_EQ(lView.GetSize(), 3u);
    EXPECT_EQ(lView.GetCapacity(), 4u);
}

TEST(Packet, ShareFromPayloadViewsOnlyThePayload)
{
    Framed lAf(112, 10);
    uint8_t lcPayload[100];
    for (int i = 0; i < 100; ++i)
        lcPayload[i] = uint8_t(i);
    EXPECT_EQ(lAf.SetPayload(100, lcPayload), SUCCESSFUL);
    lAf.SetPayloadProtocol("T");
    Packet lView;
    lView.ShareFromPayload(&lAf);
    EXPECT_EQ(lView.View().Data(), lAf.View().Data() + 10);
    EXPECT_EQ(lView.GetSize(), 100u);
    EXPECT_EQ(lView.GetCapacity(), 100u);
    EXPECT_STREQ(lView.Protocol().Text(), "T");
    EXPECT_EQ(lView.OwnsBuffer(), false);

    // A view can be read like any packet once its positions are set.
    lView.ResetPositions();
    uint8_t lcOut[100];
    EXPECT_EQ(lView.Read(100, lcOut), SUCCESSFUL);
    EXPECT_EQ(std::memcmp(lcOut, lcPayload, 100), 0);
    // And its writes stay inside the viewed payload.
    lView.ResetPositions();
    uint8_t lcMore[101] = {0};
    EXPECT_EQ(lView.Append(101, lcMore), FAILED);
    EXPECT_EQ(lView.WriteOffset(), 100u);
}

TEST(Packet, OwningPacketNeverBecomesAView)
{
    // It would lose its own buffer and later free one it does not own.
    Packet lSource(4);
    EXPECT_EQ(lSource.Append(4, SOURCE), SUCCESSFUL);
    Packet lOwner(8);
    uint8_t* lpcOwn = lOwner.View().Data();
    lOwner.ShareFrom(&lSource);
    EXPECT_EQ(lOwner.View().Data(), lpcOwn);
    EXPECT_EQ(lOwner.GetCapacity(), 8u);
    lOwner.ShareFromPayload(&lSource);
    EXPECT_EQ(lOwner.View().Data(), lpcOwn);
}

TEST(Packet, GetPayloadCopiesNoMoreThanTheDestinationHolds)
{
    struct Case {
        uint32_t room;
        OutcomeResult result;
        Bytes copied; // what lands in a destination filled with 0xEE
        int32_t error;
    } lCases[] = {
        {5, SUCCESSFUL, {9, 10, 11, 12, 13, 0xEE}, 0},
        {6, SUCCESSFUL, {9, 10, 11, 12, 13, 0xEE}, 0},
        {3, FAILED, {9, 10, 11, 0xEE, 0xEE, 0xEE}, PACKET_WRITE_OVERFLOW},
        {0, FAILED, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, PACKET_WRITE_OVERFLOW},
    };
    for (const Case& c : lCases) {
        Framed lPacket(12, 4);
        EXPECT_EQ(lPacket.SetPayload(5, SOURCE + 8), SUCCESSFUL);
        Bytes lOut(6, 0xEE);
        EXPECT_EQ(lPacket.GetPayload(lOut.data(), c.room), c.result) << c.room;
        EXPECT_EQ(lOut, c.copied) << c.room;
        EXPECT_EQ(lPacket.GetError(), c.error) << c.room;
    }
}

TEST(Packet, ReplaceHoldsExactlyTheBytesGiven)
{
    // Fresh AF and PFT packets count their header in; a copy into one used
    // to need its size set back to 0 by hand.
    AFPacket lAf(16, 1, 0);
    ASSERT_EQ(lAf.GetSize(), 12u);
    EXPECT_EQ(lAf.Replace(7, SOURCE), SUCCESSFUL);
    EXPECT_EQ(Content(lAf), Bytes(SOURCE, SOURCE + 7));
    EXPECT_EQ(lAf.ReadOffset(), 0u);
    EXPECT_EQ(lAf.WriteOffset(), 7u);

    // Bounded by the capacity like every copy; a second Replace starts over.
    EXPECT_EQ(lAf.Replace(16, SOURCE), SUCCESSFUL);
    EXPECT_EQ(lAf.Replace(3, SOURCE + 4), SUCCESSFUL);
    EXPECT_EQ(Content(lAf), Bytes(SOURCE + 4, SOURCE + 7));
    Packet lSmall(4);
    EXPECT_EQ(lSmall.Replace(6, SOURCE), FAILED);
    EXPECT_EQ(Content(lSmall), Bytes(SOURCE, SOURCE + 4));
    EXPECT_EQ(lSmall.GetError(), PACKET_WRITE_OVERFLOW);

    lSmall.Clear();
    EXPECT_EQ(lSmall.GetSize(), 0u);
    EXPECT_EQ(lSmall.WriteOffset(), 0u);
}

TEST(Packet, AViewThatOutlivesItsOwnerShowsNoBytes)
{
    // The shape that used to read freed memory: views kept after the packet
    // they view is deleted. Each now shows an empty packet.
    Packet lView;
    Packet lPayloadView;
    Packet lViewOfView;
    {
        auto lpOwner = std::make_unique<Framed>(16, 4);
        EXPECT_EQ(lpOwner->Append(10, SOURCE), SUCCESSFUL);
        ASSERT_EQ(lpOwner->SetPayloadWindow(4, 4), SUCCESSFUL);
        lpOwner->SetPayloadProtocol("T");
        lView.ShareFrom(lpOwner.get());
        lPayloadView.ShareFromPayload(lpOwner.get());
        lViewOfView.ShareFrom(&lView);
        ASSERT_EQ(lViewOfView.GetSize(), 10u);
        ASSERT_FALSE(lViewOfView.ViewGone());
    }
    for (Packet* lpView : {&lView, &lPayloadView, &lViewOfView}) {
        EXPECT_TRUE(lpView->ViewGone());
        EXPECT_EQ(lpView->GetSize(), 0u);
        EXPECT_EQ(lpView->View().Data(), nullptr);
        EXPECT_EQ(PacketCopy(*lpView).GetSize(), 0u);
        Packet lFurther;
        lFurther.ShareFrom(lpView);
        EXPECT_EQ(lFurther.View().Data(), nullptr);

        lpView->ResetPositions();
        uint8_t lcOut[4];
        EXPECT_EQ(lpView->Read(1, lcOut), FAILED);
        EXPECT_EQ(lpView->GetError(), PACKET_READ_OVERFLOW);
        EXPECT_EQ(lpView->View().Data(), nullptr);
        EXPECT_EQ(lpView->ReadOffset(), 0u);
    }
    // The protocol names were copied, not pointed to.
    EXPECT_STREQ(lPayloadView.Protocol().Text(), "T");
}

TEST(Packet, ParseOfAViewWhoseBytesAreGoneReadsNothing)
{
    const Bytes lTag = {'*', 'p', 't', 'r', 0, 0, 0, 0x40, 'D', 'M', 'D', 'I', 0, 1, 0, 0};
    AFPacket lAf(0, 1, 0);
    TAGPacket lTagView;
    MDIUnit lUnit;
    {
        AFPacket lSource(uint32_t(12 + lTag.size()), 1, 0);
        EXPECT_EQ(lSource.SetPayload(uint32_t(lTag.size()), lTag.data()), SUCCESSFUL);
        lSource.SetPayloadProtocol("T");
        EXPECT_EQ(lSource.BuildHeader(5, 0), SUCCESSFUL);
        EXPECT_EQ(lSource.WriteCrc(0), SUCCESSFUL);
        lAf.ShareFrom(&lSource);
        lTagView.ShareFromPayload(&lSource);
        lUnit.ShareFromPayload(&lSource);
        ASSERT_EQ(lAf.Parse(), SUCCESSFUL);
        ASSERT_EQ(lTagView.Parse(), SUCCESSFUL);
        ASSERT_EQ(lTagView.GetPayloadSize(), lTag.size());
    }
    EXPECT_EQ(lAf.Parse(), FAILED);
    EXPECT_EQ(lAf.GetPayloadSize(), 0u);
    // An empty TAG packet is a valid one; it just has nothing in it.
    EXPECT_EQ(lTagView.Parse(), SUCCESSFUL);
    EXPECT_EQ(lTagView.GetPayloadSize(), 0u);
    EXPECT_EQ(lUnit.Parse(), FAILED);
    uint32_t liuDlfc = 0;
    EXPECT_EQ(lUnit.GetDLFC(&liuDlfc), FAILED);
}

TEST(Packet, OwnershipIsInTheTypes)
{
    // One owner frees the bytes; views only borrow them.
    static_assert(!std::is_copy_constructible_v<ByteBuffer> && std::is_nothrow_move_constructible_v<ByteBuffer>);
    static_assert(!std::is_copy_constructible_v<Packet>);
    Packet lOwner(4);
    Packet lView;
    lView.ShareFrom(&lOwner);
    EXPECT_TRUE(lOwner.OwnsBuffer());
    EXPECT_FALSE(lView.OwnsBuffer());
    // Bytes kept by someone else are viewed as they are; their keeper
    // answers for their life.
    uint8_t lcOwn[3] = {7, 8, 9};
    lView.ShareView(ByteView(lcOwn, 3, 3));
    EXPECT_EQ(Content(lView), Bytes(lcOwn, lcOwn + 3));
    EXPECT_FALSE(lView.ViewGone());
    lView.DropView();
    EXPECT_EQ(lView.View().Data(), nullptr);
    EXPECT_TRUE(lView.Protocol().Empty());
}

// Headers come and go by moving the payload window, never past the data:
// a refused move leaves the window where it was.
TEST(Packet, HeadersMoveThePayloadWindowInsideTheData)
{
    const uint8_t lcBytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Step {
        const char* mpszName;
        char mcMove; // 's' set, 'r' remove, 'a' add
        uint32_t miuFirst;
        uint32_t miuSecond;
        bool mbTaken;
        uint32_t miuOffset; // the window after the step
        uint32_t miuSize;
    } kSteps[] = {
        {"whole data", 's', 0, 10, true, 0, 10},
        {"a 4-byte header off", 'r', 4, 0, true, 4, 6},
        {"a 2-byte header off", 'r', 2, 0, true, 6, 4},
        {"more than the window", 'r', 5, 0, false, 6, 4},
        {"the 2 bytes back", 'a', 2, 0, true, 4, 6},
        {"more than lies before", 'a', 5, 0, false, 4, 6},
        {"the rest back", 'a', 4, 0, true, 0, 10},
        {"past the data", 's', 8, 3, false, 0, 10},
        {"an empty window at the end", 's', 10, 0, true, 10, 0},
    };
    Packet lPacket(16);
    ASSERT_EQ(lPacket.Append(sizeof lcBytes, lcBytes), SUCCESSFUL);
    for (const Step& lStep : kSteps) {
        SCOPED_TRACE(lStep.mpszName);
        const Outcome lMoved = lStep.mcMove == 's'   ? lPacket.SetPayloadWindow(lStep.miuFirst, lStep.miuSecond)
                               : lStep.mcMove == 'r' ? lPacket.RemoveHeader(lStep.miuFirst)
                                                     : lPacket.AddHeader(lStep.miuFirst);
        EXPECT_EQ(lMoved == SUCCESSFUL, lStep.mbTaken);
        if (!lStep.mbTaken) {
            EXPECT_EQ(lMoved.StatusCode(), PACKET_READ_OVERFLOW);
            EXPECT_EQ(lPacket.GetError(), PACKET_READ_OVERFLOW);
        }
        const ByteView lPayload = lPacket.PayloadView();
        EXPECT_EQ(lPayload.Data(), lPacket.View().Data() + lStep.miuOffset);
        EXPECT_EQ(lPayload.Size(), lStep.miuSize);
    }
    lPacket.ClearPayloadWindow();
    EXPECT_EQ(lPacket.PayloadView().Size(), 0u);
    EXPECT_EQ(lPacket.RemoveHeader(0), FAILED);
}

TEST(Packet, OnlyAnOwnedBufferIsLentForWriting)
{
    Packet lOwner(8);
    ASSERT_EQ(lOwner.Append(4, SOURCE), SUCCESSFUL);
    const std::span<uint8_t> lBytes = lOwner.WritableBytes();
    ASSERT_EQ(lBytes.size(), 8u);
    lBytes[1] = 0xAB;
    EXPECT_EQ(Content(lOwner), (Bytes {1, 0xAB, 3, 4}));
    EXPECT_EQ(lOwner.GetSize(), 4u) << "writing in place counts nothing";

    Packet lView;
    lView.ShareFrom(&lOwner);
    EXPECT_TRUE(lView.WritableBytes().empty());
    EXPECT_TRUE(Packet().WritableBytes().empty());
}

TEST(Packet, PayloadOffsetOnlyWhileTheWindowLiesInTheData)
{
    Packet lSource(16);
    ASSERT_EQ(lSource.Append(10, SOURCE), SUCCESSFUL);
    EXPECT_EQ(lSource.PayloadOffset(), std::nullopt) << "no window yet";
    ASSERT_EQ(lSource.SetPayloadWindow(3, 5), SUCCESSFUL);
    EXPECT_EQ(lSource.PayloadOffset(), 3u);
    ASSERT_EQ(lSource.RemoveHeader(2), SUCCESSFUL);
    EXPECT_EQ(lSource.PayloadOffset(), 5u);

    // A view keeps its window when it moves on to other bytes; there the
    // window has no place.
    Framed lView(0, 0);
    lView.ShareFrom(&lSource);
    ASSERT_EQ(lView.SetPayloadWindow(8, 2), SUCCESSFUL);
    EXPECT_EQ(lView.PayloadOffset(), 8u);
    Packet lOther(4);
    ASSERT_EQ(lOther.Append(4, SOURCE), SUCCESSFUL);
    lView.ShareFrom(&lOther);
    EXPECT_EQ(lView.PayloadOffset(), std::nullopt);
}
