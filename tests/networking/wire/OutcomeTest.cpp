#include "networking/wire/Outcome.h"

#include "networking/layers/AFLayer.h"
#include "networking/interface/PacketFifo.h"
#include "networking/layers/PacketQueue.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/Packet.h"
#include "networking/wire/TAGPacket.h"
#include "support/ScriptedLayer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <type_traits>

// TIME_OUT used to be the number 2, truthy like SUCCESSFUL; an outcome is
// compared with a named result or not at all.
static_assert(!std::is_convertible_v<Outcome, bool>);
static_assert(!std::is_convertible_v<Outcome, uint32_t>);
static_assert(!std::is_constructible_v<Outcome, uint32_t>);

TEST(Outcome, ComparesWithTheResultsByNameAndPrintsThem)
{
    struct Case {
        Outcome outcome;
        OutcomeResult result;
        int32_t status;
        const char* text;
    } lCases[] = {
        {SUCCESSFUL, SUCCESSFUL, 0, "SUCCESSFUL"},
        {TIME_OUT, TIME_OUT, 0, "TIME_OUT"},
        {FAILED, FAILED, 0, "FAILED"},
        {Outcome::Failure(SEND_FAILED), FAILED, SEND_FAILED, "FAILED (SEND_FAILED)"},
    };
    for (const Case& c : lCases) {
        EXPECT_EQ(c.outcome, c.result) << c.text;
        for (OutcomeResult lOther : {FAILED, SUCCESSFUL, TIME_OUT})
            EXPECT_EQ(c.outcome == lOther, lOther == c.result) << c.text;
        EXPECT_EQ(c.outcome.StatusCode(), c.status) << c.text;
        std::ostringstream lText;
        lText << c.outcome;
        EXPECT_EQ(lText.str(), c.text);
    }
}

TEST(Outcome, AFailingLayerHandsUpTheCodeWhereTheFailureBegan)
{
    // The code travels with the outcome and stays on each layer as well.
    ScriptedLayer lLower;
    EXPECT_EQ(lLower.RegisterTag("AF"), SUCCESSFUL);
    AFLayer lAf;
    lAf.SetLowerLayer(&lLower);
    EXPECT_EQ(lAf.RegisterTag("T"), SUCCESSFUL);
    lLower.RefuseSend(0, SEND_FAILED);
    Packet lUnit(4);
    const uint8_t lcBytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(lUnit.Append(4, lcBytes), SUCCESSFUL);
    lUnit.SetProtocol("T");
    const Outcome lSent = lAf.Send(&lUnit);
    EXPECT_EQ(lSent, FAILED);
    EXPECT_EQ(lSent.StatusCode(), SEND_FAILED);
    EXPECT_EQ(lAf.GetStatus(), SEND_FAILED);

    lUnit.SetProtocol("X");
    const Outcome lRefused = lAf.Send(&lUnit);
    EXPECT_EQ(lRefused.StatusCode(), TAG_NOT_REGISTERED);
    EXPECT_EQ(lAf.GetStatus(), TAG_NOT_REGISTERED);
}

TEST(Outcome, ResultsPrintAsTheirNames)
{
    for (const auto& [lResult, lpszText] : {std::pair{SUCCESSFUL, "SUCCESSFUL"}, std::pair{FAILED, "FAILED"},
                                           std::pair{TIME_OUT, "TIME_OUT"}}) {
        std::ostringstream lText;
        lText << lResult;
        EXPECT_EQ(lText.str(), lpszText);
        EXPECT_EQ(::testing::PrintToString(lResult), lpszText);
    }
}

// Not only layers: a packet, a TAG packet, an MDI unit and the queues say
// in the outcome why they failed, with the code GetError still gives.
TEST(Outcome, PacketsUnitsAndQueuesFailWithTheirCode)
{
    const uint8_t lcBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t lcTimestamp[8] = {};
    struct Case {
        const char* mpszName;
        std::function<Outcome()> mAct;
        const char* mpszText;
    } lCases[] = {
        {"append past the capacity",
         [&] {
             Packet lPacket(4);
             return lPacket.Append(8, lcBytes);
         },
         "FAILED (PACKET_WRITE_OVERFLOW)"},
        {"read past the data",
         [&] {
             Packet lPacket(8);
             static_cast<void>(lPacket.Append(4, lcBytes));
             uint8_t lcOut[8];
             return lPacket.Read(8, lcOut);
         },
         "FAILED (PACKET_READ_OVERFLOW)"},
        {"payload into too small a buffer",
         [&] {
             TAGPacket lPacket(8);
             static_cast<void>(lPacket.Append(8, lcBytes));
             static_cast<void>(lPacket.Parse());
             uint8_t lcOut[2];
             return lPacket.GetPayload(lcOut, sizeof lcOut);
         },
         "FAILED (PACKET_WRITE_OVERFLOW)"},
        {"TAG item read from an empty packet",
         [&] {
             TAGPacket lPacket(16);
             TagItem lItem;
             return lPacket.ReadFirstItem(lItem, 0);
         },
         "FAILED (PACKET_READ_OVERFLOW)"},
        {"second timestamp",
         [&] {
             MDIUnit lUnit(256);
             static_cast<void>(lUnit.SetTimestamp(lcTimestamp));
             return lUnit.SetTimestamp(lcTimestamp);
         },
         "FAILED (TIST_ALREADY_SET)"},
        {"unit without its items",
         [&] {
             MDIUnit lUnit(64);
             static_cast<void>(lUnit.Append(8, lcBytes));
             return lUnit.Parse();
         },
         "FAILED (MISSING_ITEM)"},
        {"take from an empty queue",
         [&] {
             PacketQueue lQueue(2);
             Packet* lpPacket = nullptr;
             uint32_t liuSequence = 0, liuIndex = 0, liuCount = 0;
             return lQueue.Remove(&lpPacket, &liuSequence, &liuIndex, &liuCount);
         },
         "FAILED (QUEUE_EMPTY)"},
        {"put into a full FIFO",
         [&] {
             PacketFifo lFifo(1);
             Packet lPacket(8);
             static_cast<void>(lPacket.Append(8, lcBytes));
             static_cast<void>(lFifo.Put(&lPacket));
             return lFifo.Put(&lPacket);
         },
         "FAILED (QUEUE_FULL)"},
    };
    for (const Case& lCase : lCases) {
        std::ostringstream lText;
        lText << lCase.mAct();
        EXPECT_EQ(lText.str(), lCase.mpszText) << lCase.mpszName;
    }
}
