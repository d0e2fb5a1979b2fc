#include "networking/wire/MDIUnit.h"

#include "networking/wire/StatusCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Item(const char* apszName, uint32_t aiuBits, const Bytes& aValue)
{
    Bytes lBytes(apszName, apszName + 4);
    for (int liShift = 24; liShift >= 0; liShift -= 8)
        lBytes.push_back(uint8_t(aiuBits >> liShift));
    lBytes.insert(lBytes.end(), aValue.begin(), aValue.end());
    return lBytes;
}

const Bytes FAC = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
const Bytes TIST = {1, 2, 3, 4, 5, 6, 7, 8};

// The items of a well-formed unit, by name; tests drop or replace some.
std::vector<std::pair<std::string, Bytes>> GoodItems()
{
    return {
        {"*ptr", Item("*ptr", 64, {'D', 'M', 'D', 'I', 0, 1, 0, 0})},
        {"dlfc", Item("dlfc", 32, {0, 0, 1, 0})},
        {"fac_", Item("fac_", 72, FAC)},
        {"sdc_", Item("sdc_", 20, {0xA1, 0xA2, 0xA0})},
        {"sdci", Item("sdci", 16, {0xC1, 0xC2})},
        {"robm", Item("robm", 8, {1})},
        {"str0", Item("str0", 24, {0xE1, 0xE2, 0xE3})},
        {"tist", Item("tist", 64, TIST)},
        {"info", Item("info", 4, {0xF0})},
    };
}

Bytes Join(const std::vector<std::pair<std::string, Bytes>>& aItems)
{
    Bytes lAll;
    for (const auto& lItem : aItems)
        lAll.insert(lAll.end(), lItem.second.begin(), lItem.second.end());
    return lAll;
}

// A received unit: the bytes in a packet the unit views, as the player's
// units are.
struct Received {
    explicit Received(const Bytes& aBytes)
        : cSource(uint32_t(aBytes.size()))
    {
        if (!aBytes.empty()) {
            EXPECT_EQ(cSource.Append(uint32_t(aBytes.size()), aBytes.data()), SUCCESSFUL);
        }
        cUnit.ShareFrom(&cSource);
    }
    Bytes Image() const { return Bytes(cUnit.View().Data(), cUnit.View().Data() + cUnit.GetSize()); }
    Packet cSource;
    MDIUnit cUnit;
};

} // namespace

TEST(MDIUnit, ConstructionWritesThePtrItemWhenItFits)
{
    MDIUnit lUnit(16, 1, 0);
    const Bytes lExpected = {'*', 'p', 't', 'r', 0, 0, 0, 0x40, 'D', 'M', 'D', 'I', 0, 1, 0, 0};
    ASSERT_EQ(lUnit.GetSize(), 16u);
    EXPECT_EQ(Bytes(lUnit.View().Data(), lUnit.View().Data() + 16), lExpected);
    EXPECT_EQ(lUnit.cItemPresent[MDIUnit::ITEM_PTR], 1);
    EXPECT_STREQ(lUnit.PayloadProtocol().Text(), "DMDI");
    EXPECT_STREQ(lUnit.Protocol().Text(), "T");

    MDIUnit lRevisions(16, 0x1234, 0xABCD);
    EXPECT_EQ(Bytes(lRevisions.View().Data() + 12, lRevisions.View().Data() + 16), (Bytes {0x12, 0x34, 0xAB, 0xCD}));

    MDIUnit lTooSmall(15, 1, 0);
    EXPECT_EQ(lTooSmall.GetSize(), 0u);
    EXPECT_EQ(lTooSmall.cItemPresent[MDIUnit::ITEM_PTR], 0);
    EXPECT_EQ(lTooSmall.GetError(), 0);

    MDIUnit lView;
    EXPECT_EQ(lView.View().Data(), nullptr);
    for (uint8_t liFlag : lView.cItemPresent)
        EXPECT_EQ(liFlag, 0);
    EXPECT_STREQ(lView.PayloadProtocol().Text(), "DMDI");
}

TEST(MDIUnit, WritersBuildTheWireImageAndParseReadsItBack)
{
    const Bytes lExpected = Join(GoodItems());
    MDIUnit lUnit(uint32_t(lExpected.size()), 1, 0);
    const uint8_t lcSdc[3] = {0xA1, 0xA2, 0xA0};
    const uint8_t lcSdci[2] = {0xC1, 0xC2};
    const uint8_t lcStream[3] = {0xE1, 0xE2, 0xE3};
    const uint8_t lcInfo[1] = {0xF0};
    EXPECT_EQ(lUnit.SetDLFC(256, false), SUCCESSFUL);
    EXPECT_EQ(lUnit.SetFAC(FAC.data()), SUCCESSFUL);
    EXPECT_EQ(lUnit.SetSDC(20, lcSdc), SUCCESSFUL);
    EXPECT_EQ(lUnit.SetSDCI(16, lcSdci), SUCCESSFUL);
    EXPECT_EQ(lUnit.SetRobustnessMode(1), SUCCESSFUL);
    EXPECT_EQ(lUnit.SetStream(0, 24, lcStream), SUCCESSFUL);
    EXPECT_EQ(lUnit.SetTimestamp(TIST.data()), SUCCESSFUL);
    EXPECT_EQ(lUnit.SetInfo(4, lcInfo), SUCCESSFUL);
    ASSERT_EQ(lUnit.GetSize(), lExpected.size());
    EXPECT_EQ(Bytes(lUnit.View().Data(), lUnit.View().Data() + lUnit.GetSize()), lExpected);
    EXPECT_EQ(lUnit.GetError(), 0);
    // Built with every item: counts as parsed.
    EXPECT_EQ(lUnit.Parse(), SUCCESSFUL);

    // Accessors work alike on the built unit and on a parsed view of it.
    Received lReceived(lExpected);
    ASSERT_EQ(lReceived.cUnit.Parse(), SUCCESSFUL);
    for (MDIUnit* lpcUnit : {&lUnit, &lReceived.cUnit}) {
        uint32_t liuDlfc = 0;
        EXPECT_EQ(lpcUnit->GetDLFC(&liuDlfc), SUCCESSFUL);
        EXPECT_EQ(liuDlfc, 256u);
        uint8_t lcFac[9] = {0};
        EXPECT_EQ(lpcUnit->GetFAC(lcFac), SUCCESSFUL);
        EXPECT_EQ(Bytes(lcFac, lcFac + 9), FAC);
        uint8_t lcBuffer[16] = {0};
        uint32_t liuBits = 0;
        EXPECT_EQ(lpcUnit->GetSDC(&liuBits, lcBuffer, sizeof lcBuffer), SUCCESSFUL);
        EXPECT_EQ(liuBits, 20u);
        EXPECT_EQ(Bytes(lcBuffer, lcBuffer + 3), (Bytes {0xA1, 0xA2, 0xA0}));
        EXPECT_EQ(lpcUnit->GetSDCI(&liuBits, lcBuffer, sizeof lcBuffer), SUCCESSFUL);
        EXPECT_EQ(liuBits, 16u);
        EXPECT_EQ(Bytes(lcBuffer, lcBuffer + 2), (Bytes {0xC1, 0xC2}));
        uint8_t liMode = 9;
        EXPECT_EQ(lpcUnit->GetRobustnessMode(&liMode), SUCCESSFUL);
        EXPECT_EQ(liMode, 1);
        EXPECT_EQ(lpcUnit->GetStream(0, &liuBits, lcBuffer, sizeof lcBuffer), SUCCESSFUL);
        EXPECT_EQ(liuBits, 24u);
        EXPECT_EQ(Bytes(lcBuffer, lcBuffer + 3), (Bytes {0xE1, 0xE2, 0xE3}));
        EXPECT_EQ(lpcUnit->GetStream(1, &liuBits, lcBuffer, sizeof lcBuffer), FAILED);
        uint8_t lcTist[8] = {0};
        EXPECT_EQ(lpcUnit->GetTimestamp(lcTist), SUCCESSFUL);
        EXPECT_EQ(Bytes(lcTist, lcTist + 8), TIST);
        EXPECT_EQ(lpcUnit->GetInfo(&liuBits, lcBuffer, sizeof lcBuffer), SUCCESSFUL);
        EXPECT_EQ(liuBits, 4u);
        EXPECT_EQ(lcBuffer[0], 0xF0);
    }
}

TEST(MDIUnit, ParseFailuresAndTheirCodes)
{
    struct Case {
        const char* name;
        const char* drop;      // item left out, or ""
        const char* replace;   // item replaced by `with`, or ""
        Bytes with;
        int32_t error;
        MDIUnit::Item flagSet; // a flag that must be set afterwards
    } lCases[] = {
        {"no *ptr", "*ptr", "", {}, MISSING_ITEM, MDIUnit::ITEM_COUNT},
        {"no dlfc", "dlfc", "", {}, MISSING_ITEM, MDIUnit::ITEM_PTR},
        {"no fac_", "fac_", "", {}, MISSING_ITEM, MDIUnit::ITEM_DLFC},
        {"no sdci", "sdci", "", {}, MISSING_ITEM, MDIUnit::ITEM_SDC},
        {"no robm", "robm", "", {}, MISSING_ITEM, MDIUnit::ITEM_SDCI},
        {"no stream at all", "str0", "", {}, MISSING_ITEM, MDIUnit::ITEM_ROBM},
        {"*ptr of 32 bits", "", "*ptr", Item("*ptr", 32, {'D', 'M', 'D', 'I'}), BAD_ITEM_LENGTH, MDIUnit::ITEM_PTR},
        {"dlfc of 16 bits", "", "dlfc", Item("dlfc", 16, {0, 1}), BAD_ITEM_LENGTH, MDIUnit::ITEM_DLFC},
        {"fac_ of 64 bits", "", "fac_", Item("fac_", 64, Bytes(8, 0x11)), BAD_ITEM_LENGTH, MDIUnit::ITEM_FAC},
        {"robm of 16 bits", "", "robm", Item("robm", 16, {1, 0}), BAD_ITEM_LENGTH, MDIUnit::ITEM_ROBM},
        {"tist of 32 bits", "", "tist", Item("tist", 32, {1, 2, 3, 4}), BAD_ITEM_LENGTH, MDIUnit::ITEM_TIST},
    };
    for (const Case& c : lCases) {
        std::vector<std::pair<std::string, Bytes>> lItems;
        for (auto& lItem : GoodItems()) {
            if (lItem.first == c.drop)
                continue;
            if (lItem.first == c.replace)
                lItem.second = c.with;
            lItems.push_back(lItem);
        }
        Received lReceived(Join(lItems));
        EXPECT_EQ(lReceived.cUnit.Parse(), FAILED) << c.name;
        EXPECT_EQ(lReceived.cUnit.GetError(), c.error) << c.name;
        EXPECT_EQ(lReceived.cUnit.GetError(), 0) << c.name;
        if (c.flagSet != MDIUnit::ITEM_COUNT) {
            EXPECT_EQ(lReceived.cUnit.cItemPresent[c.flagSet], 1) << c.name;
        }
        else {
            EXPECT_EQ(lReceived.cUnit.cItemPresent[MDIUnit::ITEM_PTR], 0) << c.name;
        }
    }
}

TEST(MDIUnit, WrongLengthItemIsFlaggedButNeverCopiedFrom)
{
    auto lItems = GoodItems();
    lItems[2].second = Item("fac_", 64, Bytes(8, 0x11));
    Received lReceived(Join(lItems));
    EXPECT_EQ(lReceived.cUnit.Parse(), FAILED);
    EXPECT_EQ(lReceived.cUnit.cItemPresent[MDIUnit::ITEM_FAC], 1);
    uint8_t lcFac[9];
    EXPECT_EQ(lReceived.cUnit.GetFAC(lcFac), FAILED);

    // A dlfc of the wrong length cannot be overwritten in place.
    auto lBadDlfc = GoodItems();
    lBadDlfc[1].second = Item("dlfc", 16, {0, 1});
    Received lBad(Join(lBadDlfc));
    EXPECT_EQ(lBad.cUnit.Parse(), FAILED);
    lBad.cUnit.GetError();
    Bytes lBefore = lBad.Image();
    EXPECT_EQ(lBad.cUnit.SetDLFC(7, true), FAILED);
    EXPECT_EQ(lBad.Image(), lBefore);
}

TEST(MDIUnit, OptionalItemsMayBeMissingAndItemsComeInAnyOrder)
{
    auto lItems = GoodItems();
    std::vector<std::pair<std::string, Bytes>> lMinimal;
    for (auto& lItem : lItems)
        if (lItem.first != "sdc_" && lItem.first != "tist" && lItem.first != "info")
            lMinimal.insert(lMinimal.begin(), lItem); // reversed order
    lMinimal.insert(lMinimal.begin(), {"str3", Item("str3", 8, {0x33})});
    Received lReceived(Join(lMinimal));
    ASSERT_EQ(lReceived.cUnit.Parse(), SUCCESSFUL);
    uint8_t lcBuffer[16];
    uint32_t liuBits = 0;
    EXPECT_EQ(lReceived.cUnit.GetSDC(&liuBits, lcBuffer, sizeof lcBuffer), FAILED);
    uint8_t lcTimestamp[MDIUnit::TIMESTAMP_SIZE];
    EXPECT_EQ(lReceived.cUnit.GetTimestamp(lcTimestamp), FAILED);
    EXPECT_EQ(lReceived.cUnit.GetInfo(&liuBits, lcBuffer, sizeof lcBuffer), FAILED);
    EXPECT_EQ(lReceived.cUnit.GetStream(3, &liuBits, lcBuffer, sizeof lcBuffer), SUCCESSFUL);
    EXPECT_EQ(lcBuffer[0], 0x33);
    uint32_t liuDlfc = 0;
    EXPECT_EQ(lReceived.cUnit.GetDLFC(&liuDlfc), SUCCESSFUL);
    EXPECT_EQ(liuDlfc, 256u);
}

TEST(MDIUnit, DlfcOverwriteChangesTheFirstItemInPlace)
{
    auto lItems = GoodItems();
    lItems.push_back({"dlfc", Item("dlfc", 32, {0, 0, 0, 9})});
    Received lReceived(Join(lItems));
    ASSERT_EQ(lReceived.cUnit.Parse(), SUCCESSFUL);
    const uint32_t liuSize = lReceived.cUnit.GetSize();

    EXPECT_EQ(lReceived.cUnit.SetDLFC(7, false), FAILED);
    EXPECT_EQ(lReceived.cUnit.GetError(), DLFC_ALREADY_SET);

    EXPECT_EQ(lReceived.cUnit.SetDLFC(7, true), SUCCESSFUL);
    EXPECT_EQ(lReceived.cUnit.GetSize(), liuSize);
    Bytes lImage = lReceived.Image();
    // The first dlfc value sits after *ptr (16 bytes) and its own header.
    EXPECT_EQ(Bytes(lImage.begin() + 24, lImage.begin() + 28), (Bytes {0, 0, 0, 7}));
    EXPECT_EQ(Bytes(lImage.end() - 4, lImage.end()), (Bytes {0, 0, 0, 9}));
    uint32_t liuDlfc = 0;
    EXPECT_EQ(lReceived.cUnit.GetDLFC(&liuDlfc), SUCCESSFUL);
    EXPECT_EQ(liuDlfc, 7u);
    // The change is in the viewed buffer, which is what gets sent on.
    EXPECT_EQ(lReceived.cSource.View().Data()[27], 7);
}

TEST(MDIUnit, WritersRefuseItemsAlreadyPresent)
{
    const uint8_t lcBytes[16] = {0};
    struct Case {
        const char* name;
        Outcome (*write)(MDIUnit&, const uint8_t*);
        int32_t error;
    } lCases[] = {
        {"dlfc", [](MDIUnit& u, const uint8_t*) { return u.SetDLFC(1, false); }, DLFC_ALREADY_SET},
        {"fac_", [](MDIUnit& u, const uint8_t* b) { return u.SetFAC(b); }, FAC_ALREADY_SET},
        {"sdc_", [](MDIUnit& u, const uint8_t* b) { return u.SetSDC(8, b); }, SDC_ALREADY_SET},
        {"sdci", [](MDIUnit& u, const uint8_t* b) { return u.SetSDCI(8, b); }, SDCI_ALREADY_SET},
        {"robm", [](MDIUnit& u, const uint8_t*) { return u.SetRobustnessMode(0); }, ROBM_ALREADY_SET},
        {"str2", [](MDIUnit& u, const uint8_t* b) { return u.SetStream(2, 8, b); }, STR_ALREADY_SET},
        {"tist", [](MDIUnit& u, const uint8_t* b) { return u.SetTimestamp(b); }, TIST_ALREADY_SET},
    };
    for (const Case& c : lCases) {
        MDIUnit lUnit(200, 1, 0);
        ASSERT_EQ(c.write(lUnit, lcBytes), SUCCESSFUL) << c.name;
        const uint32_t liuSize = lUnit.GetSize();
        EXPECT_EQ(c.write(lUnit, lcBytes), FAILED) << c.name;
        EXPECT_EQ(lUnit.GetError(), c.error) << c.name;
        EXPECT_EQ(lUnit.GetSize(), liuSize) << c.name;
        uint8_t* lpcItem = nullptr;
        EXPECT_EQ(lUnit.FindItem(c.name, &lpcItem), SUCCESSFUL) << c.name;
    }
    // "info" is never refused for presence.
    MDIUnit lUnit(200, 1, 0);
    EXPECT_EQ(lUnit.SetInfo(8, lcBytes), SUCCESSFUL);
    EXPECT_EQ(lUnit.SetInfo(8, lcBytes), SUCCESSFUL);
    EXPECT_EQ(lUnit.GetSize(), 16u + 2 * 9u);
}

TEST(MDIUnit, StreamNumbersOutsideZeroToThreeAreRefused)
{
    const uint8_t lcBytes[4] = {1, 2, 3, 4};
    for (uint32_t liuStream : {4u, 9u, 0xFFFFFFFFu}) {
        MDIUnit lUnit(64, 1, 0);
        EXPECT_EQ(lUnit.SetStream(liuStream, 32, lcBytes), FAILED) << liuStream;
        EXPECT_EQ(lUnit.GetSize(), 16u);
        uint8_t lcBuffer[8];
        uint32_t liuBits = 0xDEAD;
        EXPECT_EQ(lUnit.GetStream(liuStream, &liuBits, lcBuffer, sizeof lcBuffer), FAILED);
        EXPECT_EQ(liuBits, 0xDEADu);
    }
    MDIUnit lUnit(64, 1, 0);
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(lUnit.SetStream(n, 8, lcBytes), SUCCESSFUL);
    for (uint32_t n = 0; n < 4; ++n) {
        uint8_t* lpcItem = nullptr;
        std::string lName = "str" + std::to_string(n);
        EXPECT_EQ(lUnit.FindItem(lName.c_str(), &lpcItem), SUCCESSFUL) << lName;
    }
}

TEST(MDIUnit, WriterOverflowLeavesTheFlagClear)
{
    MDIUnit lUnit(20, 1, 0);
    EXPECT_EQ(lUnit.SetFAC(FAC.data()), FAILED);
    EXPECT_EQ(lUnit.GetError(), PACKET_WRITE_OVERFLOW);
    EXPECT_EQ(lUnit.cItemPresent[MDIUnit::ITEM_FAC], 0);
    EXPECT_EQ(lUnit.GetSize(), 20u);

    MDIUnit lNoBuffer;
    EXPECT_EQ(lNoBuffer.SetDLFC(1, true), FAILED);
    EXPECT_EQ(lNoBuffer.GetError(), PACKET_WRITE_OVERFLOW);
}

TEST(MDIUnit, AccessorsNeverOverrunTheCallersBuffer)
{
    Received lReceived(Join(GoodItems()));
    ASSERT_EQ(lReceived.cUnit.Parse(), SUCCESSFUL);
    uint8_t lcBuffer[4] = {0, 0xEE, 0xEE, 0xEE};
    uint32_t liuBits = 0;
    EXPECT_EQ(lReceived.cUnit.GetSDC(&liuBits, lcBuffer, 1), FAILED);
    EXPECT_EQ(lReceived.cUnit.GetError(), PACKET_WRITE_OVERFLOW);
    EXPECT_EQ(liuBits, 20u);
    EXPECT_EQ(lcBuffer[0], 0xA1);
    EXPECT_EQ(lcBuffer[1], 0xEE);
}

TEST(MDIUnit, RecordsOfAnEarlierViewAreNotUsed)
{
    // A unit parsed while viewing one packet and then pointed at another
    // must not copy from the first packet's bytes.
    Received lReceived(Join(GoodItems()));
    ASSERT_EQ(lReceived.cUnit.Parse(), SUCCESSFUL);
    Packet lOther(8);
    const uint8_t lcZero[8] = {0};
    EXPECT_EQ(lOther.Append(8, lcZero), SUCCESSFUL);
    lReceived.cUnit.ShareFrom(&lOther);
    uint8_t lcFac[9];
    EXPECT_EQ(lReceived.cUnit.GetFAC(lcFac), FAILED);
    uint32_t liuDlfc = 0;
    EXPECT_EQ(lReceived.cUnit.GetDLFC(&liuDlfc), FAILED);
    EXPECT_EQ(lReceived.cUnit.SetDLFC(7, true), FAILED);
}

TEST(MDIUnit, MalformedItemWalkFindsNothingPastIt)
{
    // Everything good, but an item before them claims far more than is
    // there: the walk stops and every item counts as missing.
    Bytes lBytes = Item("junk", 100000, {1, 2, 3});
    Bytes lGood = Join(GoodItems());
    lBytes.insert(lBytes.end(), lGood.begin(), lGood.end());
    Received lReceived(lBytes);
    EXPECT_EQ(lReceived.cUnit.Parse(), FAILED);
    EXPECT_EQ(lReceived.cUnit.GetError(), MISSING_ITEM);
}
