/*
 * Checks the conversions behind the task and semaphore wrappers and the state of a wrapper that
 * holds no object. Names become four characters plus a 32-bit word, and microseconds become ticks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "rtos/rtemsSemaphore.h"
#include "rtos/rtemsStatusCode.h"
#include "rtos/rtemsTask.h"

TEST(RtemsNames, TextBecomesFourBlankPaddedCharactersAndWord)
{
    struct Case {
        const char* text;
        const char* nameText;
        uint32_t word;
    };
    const Case cases[] = {
        {"DCT0", "DCT0", 0x44435430},
        {"SELF", "SELF", 0x53454c46},
        {"AB", "AB  ", 0x41422020},
        {"PFI0XY", "PFI0", 0x50464930},
        {"ASE10", "ASE1", 0x41534531},
        {"", "    ", 0x20202020},
        {nullptr, "    ", 0x20202020},
    };
    for (const Case& c : cases) {
        // Filled with non-zero bytes so that the comparison passes only if MakeName writes the
        // terminator as well as the four characters.
        char nameText[5] = {'x', 'x', 'x', 'x', 'x'};
        const uint32_t word = rtemsStatusCode::MakeName(c.text, nameText);
        EXPECT_STREQ(nameText, c.nameText) << (c.text ? c.text : "(null)");
        EXPECT_EQ(word, c.word) << (c.text ? c.text : "(null)");
    }
}

TEST(RtemsTicks, MicrosecondsRoundToMilliseconds)
{
    // Fractions are dropped, so 2500 gives 2, but a non-zero time is at least one tick: 1 and 999
    // both give 1.
    const struct {
        uint32_t micros;
        uint32_t ticks;
    } cases[] = {{0, 0}, {1, 1}, {999, 1}, {1000, 1}, {1999, 1}, {2500, 2}, {6000000, 6000}, {0xFFFFFFFF, 4294967}};
    for (const auto& c : cases) {
        EXPECT_EQ(rtemsStatusCode::MicrosecondsToTicks(c.micros), c.ticks) << c.micros;
    }
}

TEST(RtemsWrappers, UnusedObjectsReportNotConfiguredInTheirRestingState)
{
    rtemsTask task;
    EXPECT_EQ(task.cLastStatus, 22u);
    EXPECT_FALSE(task.successful());
    // The self id lies just past the slots 0 to 49.
    EXPECT_EQ(task.cId, 50u);
    EXPECT_EQ(task.cName, 0x53454c46u);
    EXPECT_STREQ(task.cNameText, "SELF");
    EXPECT_FALSE(task.cOwner);
    EXPECT_EQ(task.cArgument, 0u);

    rtemsSemaphore semaphore;
    EXPECT_EQ(semaphore.cLastStatus, 22u);
    EXPECT_FALSE(semaphore.successful());
    EXPECT_EQ(semaphore.cId, 0u);
    EXPECT_EQ(semaphore.cName, 0u);
    EXPECT_STREQ(semaphore.cNameText, "NOID");
    EXPECT_FALSE(semaphore.cOwner);
}
