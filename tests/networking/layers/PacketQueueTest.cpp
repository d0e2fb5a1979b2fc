#include "networking/layers/PacketQueue.h"

#include "networking/wire/StatusCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A small packet whose one byte tells entries apart, stored under a type.
std::unique_ptr<Packet> Tagged(uint8_t aiuMark, const char* apszType = "T")
{
    auto lpcPacket = std::make_unique<Packet>(4);
    const uint8_t lcBytes[3] = {aiuMark, 0xAB, 0xCD};
    EXPECT_EQ(lpcPacket->Append(3, lcBytes), SUCCESSFUL);
    lpcPacket->SetPayloadProtocol(ProtocolName::Of(apszType));
    return lpcPacket;
}

struct Entry {
    uint32_t sequence;
    uint32_t index;
    bool operator==(const Entry& o) const { return sequence == o.sequence && index == o.index; }
};

std::ostream& operator<<(std::ostream& aOut, const Entry& aEntry)
{
    return aOut << "(" << aEntry.sequence << "," << aEntry.index << ")";
}

std::vector<Entry> Drain(PacketQueue& aQueue)
{
    std::vector<Entry> lOut;
    Packet* lpcPacket = nullptr;
    uint32_t liuSequence = 0, liuIndex = 0, liuCount = 0;
    while (aQueue.Remove(&lpcPacket, &liuSequence, &liuIndex, &liuCount) == SUCCESSFUL)
        lOut.push_back({liuSequence, liuIndex});
    return lOut;
}

} // namespace

TEST(PacketQueue, EntriesComeOutInSequenceThenIndexOrder)
{
    struct Case {
        const char* name;
        std::vector<Entry> in;
        std::vector<Entry> out;
    } lCases[] = {
        {"sequences", {{5, 0}, {3, 0}, {4, 0}}, {{3, 0}, {4, 0}, {5, 0}}},
        {"indexes of one sequence", {{7, 2}, {7, 0}, {7, 1}}, {{7, 0}, {7, 1}, {7, 2}}},
        {"wrap, high first", {{65535, 0}, {0, 0}}, {{65535, 0}, {0, 0}}},
        {"wrap, low first", {{0, 0}, {65535, 0}}, {{65535, 0}, {0, 0}}},
        {"wrap with several", {{1, 0}, {65534, 0}, {0, 0}, {65535, 0}}, {{65534, 0}, {65535, 0}, {0, 0}, {1, 0}}},
        {"AF keys", {{100, 0}, {90, 0}}, {{90, 0}, {100, 0}}},
        {"sequence before index", {{9, 0}, {8, 5}, {9, 1}, {8, 0}}, {{8, 0}, {8, 5}, {9, 0}, {9, 1}}},
    };
    for (const Case& c : lCases) {
        PacketQueue lQueue(20);
        for (const Entry& e : c.in) {
            auto lpcPacket = Tagged(0);
            ASSERT_EQ(lQueue.Insert(lpcPacket.get(), e.sequence, e.index, 1), SUCCESSFUL) << c.name;
        }
        EXPECT_EQ(lQueue.GetCount(), c.in.size()) << c.name;
        EXPECT_EQ(lQueue.GetFirstSequence(), c.out.front().sequence) << c.name;
        EXPECT_EQ(lQueue.GetFirstIndex(), c.out.front().index) << c.name;
        EXPECT_EQ(Drain(lQueue), c.out) << c.name;
        EXPECT_TRUE(lQueue.IsEmpty()) << c.name;
    }
}

TEST(PacketQueue, EqualKeysPutTheLaterCopyFirst)
{
    PacketQueue lQueue(10);
    auto lpcFirst = Tagged(1);
    auto lpcSecond = Tagged(2);
    EXPECT_EQ(lQueue.Insert(lpcFirst.get(), 40, 3, 1), SUCCESSFUL);
    EXPECT_EQ(lQueue.Insert(lpcSecond.get(), 40, 3, 1), SUCCESSFUL);
    Packet* lpcOut = nullptr;
    ASSERT_EQ(lQueue.Remove(&lpcOut, nullptr, nullptr, nullptr), SUCCESSFUL);
    EXPECT_EQ(lpcOut->View().Data()[0], 2);
    ASSERT_EQ(lQueue.Remove(&lpcOut, nullptr, nullptr, nullptr), SUCCESSFUL);
    EXPECT_EQ(lpcOut->View().Data()[0], 1);
}

TEST(PacketQueue, FullAndEmptyAreRefusedWithCodes)
{
    PacketQueue lQueue(10);
    auto lpcPacket = Tagged(0);
    for (uint32_t i = 0; i < 10; ++i)
        ASSERT_EQ(lQueue.Insert(lpcPacket.get(), i, 0, 1), SUCCESSFUL);
    EXPECT_EQ(lQueue.Insert(lpcPacket.get(), 10, 0, 1), FAILED);
    EXPECT_EQ(lQueue.GetError(), QUEUE_FULL);
    EXPECT_EQ(lQueue.GetError(), 0);
    EXPECT_EQ(lQueue.GetCount(), 10u);

    uint32_t liuSequence = 99;
    ASSERT_EQ(lQueue.Remove(nullptr, &liuSequence, nullptr, nullptr), SUCCESSFUL);
    EXPECT_EQ(liuSequence, 0u);
    EXPECT_EQ(lQueue.Insert(lpcPacket.get(), 10, 0, 1), SUCCESSFUL);
    EXPECT_EQ(lQueue.GetError(), 0);
    EXPECT_EQ(lQueue.GetCount(), 10u);

    std::vector<Entry> lOut = Drain(lQueue);
    ASSERT_EQ(lOut.size(), 10u);
    EXPECT_EQ(lOut.front().sequence, 1u);
    EXPECT_EQ(lOut.back().sequence, 10u);

    Packet* lpcOut = reinterpret_cast<Packet*>(0x1);
    EXPECT_EQ(lQueue.Remove(&lpcOut, nullptr, nullptr, nullptr), FAILED);
    EXPECT_EQ(lpcOut, reinterpret_cast<Packet*>(0x1));
    EXPECT_EQ(lQueue.GetError(), QUEUE_EMPTY);
    EXPECT_EQ(lQueue.GetError(), 0);
    EXPECT_EQ(lQueue.GetFirstSequence(), 0u);
    EXPECT_EQ(lQueue.GetFirstIndex(), 0u);

    PacketQueue lNone(0);
    EXPECT_EQ(lNone.Insert(lpcPacket.get(), 1, 0, 1), FAILED);
    EXPECT_EQ(lNone.GetError(), QUEUE_FULL);
}

TEST(PacketQueue, CopyHoldsTheBytesAndItsOwnProtocolText)
{
    PacketQueue lQueue(4);
    char lcType[2] = {'T', 0};
    auto lpcPacket = std::make_unique<Packet>(32);
    const uint8_t lcBytes[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(lpcPacket->Append(5, lcBytes), SUCCESSFUL);
    uint8_t lcRead[2];
    EXPECT_EQ(lpcPacket->Read(2, lcRead), SUCCESSFUL); // the original's positions do not carry over
    lpcPacket->SetPayloadProtocol(ProtocolName::Of(lcType));
    lpcPacket->SetProtocol("AF");
    ASSERT_EQ(lQueue.Insert(lpcPacket.get(), 3, 1, 7), SUCCESSFUL);

    // Changing or dropping the original leaves the copy as it was.
    lcType[0] = 'X';
    lpcPacket->WritableBytes()[0] = 0xFF;
    lpcPacket.reset();

    Packet* lpcCopy = nullptr;
    uint32_t liuSequence = 0, liuIndex = 0, liuCount = 0;
    ASSERT_EQ(lQueue.Remove(&lpcCopy, &liuSequence, &liuIndex, &liuCount), SUCCESSFUL);
    EXPECT_EQ(liuSequence, 3u);
    EXPECT_EQ(liuIndex, 1u);
    EXPECT_EQ(liuCount, 7u);
    ASSERT_NE(lpcCopy, nullptr);
    EXPECT_EQ(lpcCopy->GetSize(), 5u);
    EXPECT_EQ(lpcCopy->GetCapacity(), 5u);
    const uint8_t* lpcCopied = lpcCopy->View().Data();
    EXPECT_EQ(std::vector<uint8_t>(lpcCopied, lpcCopied + 5), std::vector<uint8_t>(lcBytes, lcBytes + 5));
    EXPECT_EQ(lpcCopy->ReadOffset(), 0u);
    EXPECT_EQ(lpcCopy->WriteOffset(), 0u);
    ASSERT_FALSE(lpcCopy->Protocol().Empty());
    EXPECT_STREQ(lpcCopy->Protocol().Text(), "T");
    EXPECT_NE(lpcCopy->Protocol(), lcType);
}

TEST(PacketQueue, RemovedCopyStaysValidUntilItsSlotIsUsedAgain)
{
    PacketQueue lQueue(2);
    auto lpcA = Tagged(0xA, "A");
    auto lpcB = Tagged(0xB, "B");
    EXPECT_EQ(lQueue.Insert(lpcA.get(), 1, 0, 1), SUCCESSFUL);
    EXPECT_EQ(lQueue.Insert(lpcB.get(), 2, 0, 1), SUCCESSFUL);
    Packet* lpcOut = nullptr;
    ASSERT_EQ(lQueue.Remove(&lpcOut, nullptr, nullptr, nullptr), SUCCESSFUL);
    ASSERT_EQ(lpcOut->View().Data()[0], 0xA);
    EXPECT_STREQ(lpcOut->Protocol().Text(), "A");
    ASSERT_EQ(lQueue.Remove(&lpcOut, nullptr, nullptr, nullptr), SUCCESSFUL);
    // Slot 1 is free now as well; the next insertion takes the lowest, 0,
    // so the copy just removed from slot 1 is still there.
    auto lpcC = Tagged(0xC, "C");
    ASSERT_EQ(lQueue.Insert(lpcC.get(), 3, 0, 1), SUCCESSFUL);
    EXPECT_EQ(lpcOut->View().Data()[0], 0xB);
    EXPECT_STREQ(lpcOut->Protocol().Text(), "B");
}

TEST(PacketQueue, ClearEmptiesEverything)
{
    PacketQueue lQueue(3);
    auto lpcPacket = Tagged(1);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(lQueue.Insert(lpcPacket.get(), i, 0, 1), i < 3 ? SUCCESSFUL : FAILED);
    lQueue.Clear();
    EXPECT_TRUE(lQueue.IsEmpty());
    EXPECT_EQ(lQueue.GetCount(), 0u);
    EXPECT_EQ(lQueue.GetError(), 0);
    EXPECT_EQ(lQueue.Remove(nullptr, nullptr, nullptr, nullptr), FAILED);
    lQueue.GetError();
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(lQueue.Insert(lpcPacket.get(), 10 - i, 0, 1), SUCCESSFUL);
    EXPECT_EQ(Drain(lQueue), (std::vector<Entry> {{8, 0}, {9, 0}, {10, 0}}));
}

TEST(PacketQueue, EmptyAndTextlessPacketsAreStored)
{
    PacketQueue lQueue(2);
    Packet lEmpty;
    EXPECT_EQ(lQueue.Insert(&lEmpty, 1, 0, 1), SUCCESSFUL);
    Packet* lpcOut = nullptr;
    ASSERT_EQ(lQueue.Remove(&lpcOut, nullptr, nullptr, nullptr), SUCCESSFUL);
    EXPECT_EQ(lpcOut->GetSize(), 0u);
    EXPECT_TRUE(lpcOut->Protocol().Empty());
    EXPECT_EQ(lQueue.Insert(nullptr, 1, 0, 1), FAILED);
    EXPECT_TRUE(lQueue.IsEmpty());
}
