#include "networking/wire/TAGPacket.h"

#include "networking/wire/StatusCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ItemBytes(const char* apszName, uint32_t aiuBits, const Bytes& aValue)
{
    Bytes lBytes(apszName, apszName + 4);
    lBytes.push_back(uint8_t(aiuBits >> 24));
    lBytes.push_back(uint8_t(aiuBits >> 16));
    lBytes.push_back(uint8_t(aiuBits >> 8));
    lBytes.push_back(uint8_t(aiuBits));
    lBytes.insert(lBytes.end(), aValue.begin(), aValue.end());
    return lBytes;
}

Bytes Concat(std::initializer_list<Bytes> aParts)
{
    Bytes lAll;
    for (const Bytes& lPart : aParts)
        lAll.insert(lAll.end(), lPart.begin(), lPart.end());
    return lAll;
}

const Bytes PTR_DMDI = ItemBytes("*ptr", 64, {'D', 'M', 'D', 'I', 0, 1, 0, 0});

// A TAG packet that owns a copy of the bytes, sized exactly, with a
// protocol text for Parse to write into.
struct Parsed {
    explicit Parsed(const Bytes& aBytes)
        : cPacket(uint32_t(aBytes.size()))
    {
        if (!aBytes.empty()) {
            EXPECT_EQ(cPacket.Append(uint32_t(aBytes.size()), aBytes.data()), SUCCESSFUL);
        }
        // Parse replaces it only when it finds a "*ptr".
        cPacket.SetPayloadProtocol("none");
    }
    TAGPacket cPacket;
};

} // namespace

TEST(TAGPacket, Construction)
{
    TAGPacket lPacket(32);
    EXPECT_STREQ(lPacket.Protocol().Text(), "T");
    EXPECT_EQ(lPacket.PayloadView().Data(), lPacket.View().Data());
    EXPECT_NE(lPacket.View().Data(), nullptr);
    EXPECT_EQ(lPacket.GetSize(), 0u);
    TAGPacket lView;
    EXPECT_EQ(lView.View().Data(), nullptr);
    EXPECT_EQ(lView.OwnsBuffer(), false);
}

TEST(TAGPacket, WritersProduceTheWireImageAndParseReadsItBack)
{
    const uint8_t lcPtr[8] = {'D', 'M', 'D', 'I', 0, 1, 0, 0};
    const uint8_t lcNine[2] = {0xAB, 0x80};
    TAGPacket lPacket(64);
    ASSERT_EQ(lPacket.AddFirstItem(TagItem::Make("*ptr", 64, lcPtr)), SUCCESSFUL);
    ASSERT_EQ(lPacket.AddItem(TagItem::Make("abcd", 9, lcNine)), SUCCESSFUL);
    ASSERT_EQ(lPacket.AddItem(TagItem::Make("zero", 0, nullptr)), SUCCESSFUL);

    const Bytes lExpected = {'*', 'p', 't', 'r', 0x00, 0x00, 0x00, 0x40, 'D', 'M', 'D', 'I', 0x00, 0x01, 0x00,
                             0x00, 'a', 'b', 'c', 'd', 0x00, 0x00, 0x00, 0x09, 0xAB, 0x80, 'z', 'e', 'r', 'o',
                             0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(lPacket.GetSize(), lExpected.size());
    EXPECT_EQ(Bytes(lPacket.View().Data(), lPacket.View().Data() + lPacket.GetSize()), lExpected);
    EXPECT_EQ(lPacket.GetPayloadSize(), lPacket.GetSize());

    Parsed lParsed(lExpected);
    EXPECT_EQ(lParsed.cPacket.Parse(), SUCCESSFUL);
    EXPECT_STREQ(lParsed.cPacket.PayloadProtocol().Text(), "DMDI");
    EXPECT_EQ(lParsed.cPacket.GetPayloadSize(), lExpected.size());
    EXPECT_EQ(lParsed.cPacket.GetError(), 0);
}

TEST(TAGPacket, ValueSizeIsTheBitLengthRoundedUp)
{
    struct Case {
        uint32_t bits;
        uint32_t bytes;
    } lCases[] = {{0, 0}, {1, 1}, {7, 1}, {8, 1}, {9, 2}, {64, 8}, {65, 9}};
    for (const Case& c : lCases) {
        Bytes lPacket = Concat({ItemBytes("aaaa", c.bits, Bytes(c.bytes, 0x55)), ItemBytes("next", 8, {1})});
        Parsed lParsed(lPacket);
        EXPECT_EQ(lParsed.cPacket.Parse(), SUCCESSFUL) << c.bits;
        uint8_t* lpcNext = nullptr;
        ASSERT_EQ(lParsed.cPacket.FindItem("next", &lpcNext), SUCCESSFUL);
        EXPECT_EQ(lpcNext - lParsed.cPacket.View().Data(), 8 + long(c.bytes)) << c.bits;
        EXPECT_EQ(BitsToBytes(c.bits), c.bytes);
    }
}

TEST(TAGPacket, ParseAcceptsOnlyItemsThatFillThePacketExactly)
{
    Bytes lTwo = Concat({PTR_DMDI, ItemBytes("dlfc", 32, {0, 0, 1, 0})});
    struct Case {
        const char* name;
        Bytes bytes;
        OutcomeResult result;
        const char* protocol; // what the protocol text holds afterwards
    } lCases[] = {
        {"empty packet", {}, SUCCESSFUL, "none"},
        {"two whole items", lTwo, SUCCESSFUL, "DMDI"},
        {"last value one byte short", Bytes(lTwo.begin(), lTwo.end() - 1), FAILED, "DMDI"},
        {"one byte of slack after the last item", Concat({lTwo, {0}}), FAILED, "DMDI"},
        {"header cut after five bytes", Bytes(PTR_DMDI.begin(), PTR_DMDI.begin() + 5), FAILED, "none"},
        {"length near 2^32 bits", Concat({ItemBytes("huge", 0xFFFFFFFF, {1, 2, 3})}), FAILED, "none"},
        {"two *ptr items: the last names the protocol",
         Concat({PTR_DMDI, ItemBytes("*ptr", 64, {'D', 'S', 'D', 'I', 0, 1, 0, 0})}), SUCCESSFUL, "DSDI"},
        {"*ptr with a three-byte value is refused", Concat({ItemBytes("*ptr", 24, {'D', 'M', 'D'}), lTwo}), FAILED,
         "none"},
        {"*ptr with exactly the protocol name", ItemBytes("*ptr", 32, {'D', 'M', 'C', 'I'}), SUCCESSFUL, "DMCI"},
    };
    for (const Case& c : lCases) {
        Parsed lParsed(c.bytes);
        EXPECT_EQ(lParsed.cPacket.Parse(), c.result) << c.name;
        EXPECT_STREQ(lParsed.cPacket.PayloadProtocol().Text(), c.protocol) << c.name;
        EXPECT_EQ(lParsed.cPacket.GetPayloadSize(), c.bytes.size()) << c.name;
        EXPECT_EQ(lParsed.cPacket.GetError(), 0) << c.name;
    }
}

TEST(TAGPacket, ParseOfAViewTakesTheViewedBuffer)
{
    Parsed lSource(PTR_DMDI);
    TAGPacket lView;
    lView.ShareFrom(&lSource.cPacket);
    EXPECT_EQ(lView.Parse(), SUCCESSFUL);
    EXPECT_STREQ(lView.PayloadProtocol().Text(), "DMDI");
    EXPECT_EQ(lView.PayloadView().Data(), lSource.cPacket.View().Data());
    EXPECT_EQ(lView.GetPayloadSize(), PTR_DMDI.size());
}

TEST(TAGPacket, ParseReplacesANameSetFromAConstant)
{
    // The name used to be a pointer that Parse wrote through: a string
    // literal there crashed the first Parse.
    const Bytes lDsdi = ItemBytes("*ptr", 64, {'D', 'S', 'D', 'I', 0, 1, 0, 0});
    TAGPacket lPacket(uint32_t(lDsdi.size()));
    EXPECT_EQ(lPacket.Append(uint32_t(lDsdi.size()), lDsdi.data()), SUCCESSFUL);
    lPacket.SetPayloadProtocol("DMDI");
    EXPECT_EQ(lPacket.Parse(), SUCCESSFUL);
    EXPECT_STREQ(lPacket.PayloadProtocol().Text(), "DSDI");

    // A view parses into its own name as well; the source's stays as set.
    Parsed lSource(PTR_DMDI);
    lSource.cPacket.SetPayloadProtocol("T");
    TAGPacket lView;
    lView.SetPayloadProtocol("none");
    lView.ShareFrom(&lSource.cPacket);
    EXPECT_EQ(lView.Parse(), SUCCESSFUL);
    EXPECT_STREQ(lView.PayloadProtocol().Text(), "DMDI");
    EXPECT_STREQ(lSource.cPacket.PayloadProtocol().Text(), "T");
}

TEST(TAGPacket, FindItemMatchesWholeNamesInsideThePacket)
{
    Bytes lBytes = Concat({ItemBytes("sdc_", 8, {1}), ItemBytes("dup_", 8, {2}), ItemBytes("dup_", 8, {3}),
                           ItemBytes("sdci", 8, {4})});
    Parsed lParsed(lBytes);
    uint8_t* lpcItem = nullptr;
    ASSERT_EQ(lParsed.cPacket.FindItem("sdci", &lpcItem), SUCCESSFUL);
    EXPECT_EQ(lpcItem[8], 4);
    ASSERT_EQ(lParsed.cPacket.FindItem("dup_", &lpcItem), SUCCESSFUL);
    EXPECT_EQ(lpcItem[8], 2) << "the first of two equal names";
    EXPECT_EQ(lParsed.cPacket.FindItem("none", &lpcItem), FAILED);
    EXPECT_EQ(lpcItem, nullptr);
    EXPECT_EQ(lParsed.cPacket.FindItem("sd", &lpcItem), FAILED);

    // Items from a malformed one on are not found; those before it are.
    Bytes lBroken = Concat({ItemBytes("good", 8, {1}), ItemBytes("long", 800, {1, 2}), ItemBytes("afte", 8, {1})});
    Parsed lBrokenPacket(lBroken);
    EXPECT_EQ(lBrokenPacket.cPacket.FindItem("good", &lpcItem), SUCCESSFUL);
    EXPECT_EQ(lBrokenPacket.cPacket.FindItem("long", &lpcItem), FAILED);
    EXPECT_EQ(lBrokenPacket.cPacket.FindItem("afte", &lpcItem), FAILED);

    TAGPacket lEmpty;
    EXPECT_EQ(lEmpty.FindItem("good", &lpcItem), FAILED);
}

TEST(TAGPacket, FindItemsFindsInOneWalkWhatFindItemFindsForEachName)
{
    const char kNames[][4] = {{'s', 'd', 'c', '_'}, {'d', 'u', 'p', '_'}, {'s', 'd', 'c', 'i'}, {'n', 'o', 'n', 'e'},
                              {'g', 'o', 'o', 'd'}, {'l', 'o', 'n', 'g'}, {'a', 'f', 't', 'e'}};
    constexpr uint32_t kCount = sizeof kNames / sizeof kNames[0];
    const Bytes lPackets[] = {
        Concat({ItemBytes("sdc_", 8, {1}), ItemBytes("dup_", 8, {2}), ItemBytes("dup_", 8, {3}),
                ItemBytes("sdci", 8, {4})}),
        Concat({ItemBytes("good", 8, {1}), ItemBytes("long", 800, {1, 2}), ItemBytes("afte", 8, {1})}),
        Concat({ItemBytes("afte", 0, {}), ItemBytes("good", 16, {1, 2}), ItemBytes("sdc_", 8, {9})}),
        {},
    };
    for (const Bytes& lBytes : lPackets) {
        Parsed lParsed(lBytes);
        uint8_t* lpcFound[kCount];
        lParsed.cPacket.FindItems(kNames, kCount, lpcFound);
        for (uint32_t i = 0; i < kCount; ++i) {
            const std::string lName(kNames[i], 4);
            uint8_t* lpcOne = nullptr;
            static_cast<void>(lParsed.cPacket.FindItem(lName.c_str(), &lpcOne));
            EXPECT_EQ(lpcFound[i], lpcOne) << lName << " in a packet of " << lBytes.size() << " bytes";
        }
    }
}

TEST(TAGPacket, AddItemOverflowKeepsWhatFitted)
{
    const uint8_t lcValue[4] = {1, 2, 3, 4};
    TAGPacket lPacket(10);
    EXPECT_EQ(lPacket.AddItem(TagItem::Make("abcd", 32, lcValue)), FAILED);
    EXPECT_EQ(lPacket.GetSize(), 10u);
    EXPECT_EQ(lPacket.GetError(), PACKET_WRITE_OVERFLOW);
    const Bytes lExpected = {'a', 'b', 'c', 'd', 0, 0, 0, 32, 1, 2};
    EXPECT_EQ(Bytes(lPacket.View().Data(), lPacket.View().Data() + 10), lExpected);

    TAGPacket lSmall(5);
    EXPECT_EQ(lSmall.AddItem(TagItem::Make("abcd", 0, nullptr)), FAILED);
    EXPECT_EQ(lSmall.GetSize(), 5u);
    EXPECT_EQ(lSmall.GetError(), PACKET_WRITE_OVERFLOW);

    // A value size without value bytes is refused before anything is written.
    TAGPacket lNoValue(32);
    EXPECT_EQ(lNoValue.AddItem(TagItem::Make("abcd", 32, nullptr)), FAILED);
    EXPECT_EQ(lNoValue.GetSize(), 0u);
}

TEST(TAGPacket, AddFirstItemRewindsButKeepsTheSize)
{
    const uint8_t lcA[1] = {0xAA};
    const uint8_t lcB[1] = {0xBB};
    TAGPacket lPacket(32);
    EXPECT_EQ(lPacket.AddItem(TagItem::Make("aaaa", 8, lcA)), SUCCESSFUL);
    EXPECT_EQ(lPacket.AddFirstItem(TagItem::Make("bbbb", 8, lcB)), SUCCESSFUL);
    EXPECT_EQ(lPacket.GetSize(), 18u);
    EXPECT_EQ(std::memcmp(lPacket.View().Data(), "bbbb", 4), 0);
    EXPECT_EQ(lPacket.View().Data()[8], 0xBB);
}

TEST(TAGPacket, ReadItemReadsHeaderAndBoundedValue)
{
    Bytes lBytes = Concat({ItemBytes("abcd", 12, {0x12, 0x30}), ItemBytes("efgh", 24, {4, 5, 6})});
    Parsed lParsed(lBytes);
    TAGPacket& lPacket = lParsed.cPacket;

    uint8_t lcValue[8] = {0};
    TagItem lItem;
    lItem.mpcValue = lcValue;
    ASSERT_EQ(lPacket.ReadFirstItem(lItem, sizeof lcValue), SUCCESSFUL);
    EXPECT_EQ(std::memcmp(lItem.miName, "abcd", 4), 0);
    EXPECT_EQ(lItem.WireBitLength(), 12u);
    EXPECT_EQ(lItem.miuSize, 2u);
    EXPECT_EQ(lcValue[0], 0x12);
    EXPECT_EQ(lcValue[1], 0x30);

    // Room for one byte of three: one copied, the rest stepped over.
    uint8_t lcSmall[2] = {0, 0xEE};
    lItem.mpcValue = lcSmall;
    EXPECT_EQ(lPacket.ReadItem(lItem, 1), FAILED);
    EXPECT_EQ(lPacket.GetError(), PACKET_WRITE_OVERFLOW);
    EXPECT_EQ(lcSmall[0], 4);
    EXPECT_EQ(lcSmall[1], 0xEE);
    EXPECT_EQ(lPacket.ReadOffset(), lBytes.size());

    // No value buffer: the header is read and the value skipped.
    lItem.mpcValue = nullptr;
    ASSERT_EQ(lPacket.ReadFirstItem(lItem, 0), SUCCESSFUL);
    EXPECT_EQ(lPacket.ReadOffset(), 10u);

    // Past the end of the data.
    lItem.mpcValue = lcValue;
    EXPECT_EQ(lPacket.ReadItem(lItem, sizeof lcValue), SUCCESSFUL);
    EXPECT_EQ(lPacket.ReadItem(lItem, sizeof lcValue), FAILED);
    EXPECT_EQ(lPacket.GetError(), PACKET_READ_OVERFLOW);

    Bytes lCut = ItemBytes("cut_", 64, {1, 2, 3});
    Parsed lCutPacket(lCut);
    EXPECT_EQ(lCutPacket.cPacket.ReadFirstItem(lItem, sizeof lcValue), FAILED);
    EXPECT_EQ(lCutPacket.cPacket.GetError(), PACKET_READ_OVERFLOW);
}

TEST(TAGPacket, WalkNeverPassesTheBuffer)
{
    // A size larger than the buffer (a view that claims more than it holds)
    // is not trusted.
    Bytes lBytes = Concat({PTR_DMDI, ItemBytes("long", 64, {})});
    TAGPacket lPacket(0);
    lPacket.ShareView(ByteView(lBytes.data(), uint32_t(lBytes.size()) + 8, uint32_t(lBytes.size())));
    EXPECT_EQ(lPacket.Parse(), FAILED);
    uint8_t* lpcItem = nullptr;
    EXPECT_EQ(lPacket.FindItem("long", &lpcItem), FAILED);
    EXPECT_EQ(lPacket.FindItem("*ptr", &lpcItem), SUCCESSFUL);
}
