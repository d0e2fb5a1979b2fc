/*
 * Feeds frame identities to the alignment one by one and checks which are accepted. Only the
 * identity of the awaited position passes, and it moves the position on from 0 to 1 to 2 and back
 * to 0.
 */
#include "player/SuperFrameAlignment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Identities in, which were sent ('s') or skipped ('-').
TEST(SuperFrameAlignmentTest, SendsOnlyWholeSuperFramesInOrder)
{
    // In the row with the lost second frame, 0 is sent and position 1 is awaited. The 2 and the
    // next 0 do not fit and are skipped, then 1, 2 and 0 pass: s--sss.
    const struct {
        const char* mName;
        std::vector<uint8_t> mIdentities;
        std::string mSent;
    } kCases[] = {
        {"aligned recording", {0, 1, 2, 0, 1, 2}, "ssssss"},
        {"starts in the middle", {1, 2, 0, 1, 2}, "--sss"},
        {"starts with the third frame", {2, 0, 1, 2}, "-sss"},
        {"early first frame does not restart", {0, 1, 0, 1, 2}, "ss--s"},
        {"identity 3 is a first frame", {3, 1, 2, 3, 1, 2}, "ssssss"},
        {"lost second frame waits for its position", {0, 2, 0, 1, 2, 0}, "s--sss"},
        {"lost third frame", {0, 1, 0, 1, 2, 0}, "ss--ss"},
        {"repeated frame", {0, 0, 1, 1, 2}, "s-s-s"},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        // A new object for each row, because the position carries over between calls.
        SuperFrameAlignment lAlignment;
        std::string lSent;
        for (uint8_t lIdentity : lCase.mIdentities) {
            lSent += lAlignment.Accept(lIdentity) ? 's' : '-';
        }
        EXPECT_EQ(lSent, lCase.mSent);
    }
}

TEST(SuperFrameAlignmentTest, StateNamesTheNextPosition)
{
    SuperFrameAlignment lAlignment;
    EXPECT_EQ(lAlignment.GetState(), 0);
    EXPECT_FALSE(lAlignment.Accept(2));
    EXPECT_EQ(lAlignment.GetState(), 0) << "a skip leaves the state";
    EXPECT_TRUE(lAlignment.Accept(3));
    EXPECT_EQ(lAlignment.GetState(), 1);
    EXPECT_TRUE(lAlignment.Accept(1));
    EXPECT_EQ(lAlignment.GetState(), 2);
    EXPECT_TRUE(lAlignment.Accept(2));
    EXPECT_EQ(lAlignment.GetState(), 0);
}

} // namespace
