#include "networking/wire/Outcome.h"

#include "networking/layers/AFLayer.h"
#include "networking/wire/Packet.h"
#include "support/ScriptedLayer.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    lUnit.cProtocol = "T";
    const Outcome lSent = lAf.Send(&lUnit);
    EXPECT_EQ(lSent, FAILED);
    EXPECT_EQ(lSent.StatusCode(), SEND_FAILED);
    EXPECT_EQ(lAf.GetStatus(), SEND_FAILED);

    lUnit.cProtocol = "X";
    const Outcome lRefused = lAf.Send(&lUnit);
    EXPECT_EQ(lRefused.StatusCode(), TAG_NOT_REGISTERED);
    EXPECT_EQ(lAf.GetStatus(), TAG_NOT_REGISTERED);
}
