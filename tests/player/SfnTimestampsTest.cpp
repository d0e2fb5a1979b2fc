#include "player/SfnTimestamps.h"

#include "networking/wire/ByteView.h"
#include "networking/wire/MDIUnit.h"
#include "networking/wire/MdiTimestamp.h"
#include "support/Recording.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The calendar clock: 2027-01-04T21:50:38.123456Z unless a test moves it.
uint64_t gWallMicros = 1799099438123456ull;
uint64_t Wall()
{
    return gWallMicros;
}

Bytes WithTist(Bytes aUnit)
{
    const uint8_t kItem[] = {'t', 'i', 's', 't', 0, 0, 0, 64, 9, 9, 9, 9, 9, 9, 9, 9};
    aUnit.insert(aUnit.end(), std::begin(kItem), std::end(kItem));
    return aUnit;
}

// The stamp is the grid point on the calendar clock plus the delay: a send
// 3.5 ms after its grid point is stamped as if it had left on it.
TEST(SfnTimestampsTest, TheGridPointPlusTheDelayIsWrittenInPlaceOrAdded)
{
    gWallMicros = 1799099438123456ull;
    const Bytes lPlain = MakeMdiUnit(0, 0);
    for (bool lbRecorded : {true, false}) {
        SCOPED_TRACE(lbRecorded ? "with a tist item" : "without");
        Bytes lBytes = lbRecorded ? WithTist(lPlain) : lPlain;
        const Bytes lBefore = lBytes;
        // As the playout holds it: a view of the recording's bytes.
        MDIUnit lUnit(0, 0, 0);
        lUnit.ShareView(ByteView(lBytes.data(), uint32_t(lBytes.size()), uint32_t(lBytes.size())));
        ASSERT_EQ(lUnit.Parse(), SUCCESSFUL);
        lUnit.SetProtocol("T");

        SfnTimestamps lStamps(2000, &Wall);
        MDIUnit* lpSent = lStamps.Stamp(lUnit, 10000000, 10003500);
        ASSERT_NE(lpSent, nullptr);
        // 38.123456 s less 3.5 ms is 38.119956: 38.119 s, then 2 s later.
        EXPECT_EQ(lStamps.LastMillis(), 1799099440119ull);
        uint8_t lcValue[8];
        ASSERT_EQ(lpSent->GetTimestamp(lcValue), SUCCESSFUL);
        MdiTimestamp lTime;
        ASSERT_TRUE(MdiTimestamp::Read(lcValue, &lTime));
        EXPECT_EQ(lTime.Text(), "2027-01-04T21:50:40.119Z");

        const Bytes lSent(lpSent->View().Data(), lpSent->View().Data() + lpSent->GetSize());
        Bytes lExpected = lBefore;
        if (lbRecorded) {
            // The same unit, its value overwritten where it lies.
            EXPECT_EQ(lpSent, &lUnit);
        } else {
            // A copy with the item after the others, protocol kept.
            EXPECT_NE(lpSent, &lUnit);
            EXPECT_EQ(std::string(lpSent->Protocol().Text()), "T");
            lExpected = WithTist(lPlain);
        }
        std::memcpy(lExpected.data() + lExpected.size() - 8, lcValue, 8);
        EXPECT_EQ(lSent, lExpected);
    }
}

} // namespace

namespace {

// Units one after the other, of other sizes, with or without an SDC block
// or the item: every one goes out stamped, each value 400 ms after the one
// before.
TEST(SfnTimestampsTest, EveryUnitOfASequenceIsStamped)
{
    // The first with an SDC block, as a super-frame's first frame has it.
    Bytes lFirst = MakeMdiUnit(0, 0, {}, 1, 300);
    const uint8_t kSdc[] = {'s', 'd', 'c', '_', 0, 0, 0, 32, 0, 1, 2, 3};
    lFirst.insert(lFirst.end(), std::begin(kSdc), std::end(kSdc));
    const std::vector<Bytes> lUnits = {lFirst, MakeMdiUnit(1, 1, {}, 1, 200),
                                       WithTist(MakeMdiUnit(2, 2, {}, 1, 200)), MakeMdiUnit(3, 0, {}, 1, 500),
                                       MakeMdiUnit(4, 1, {}, 1, 100)};
    SfnTimestamps lStamps(0, &Wall);
    for (size_t n = 0; n < lUnits.size(); ++n) {
        SCOPED_TRACE("unit " + std::to_string(n));
        Bytes lBytes = lUnits[n];
        MDIUnit lUnit(0, 0, 0);
        lUnit.ShareView(ByteView(lBytes.data(), uint32_t(lBytes.size()), uint32_t(lBytes.size())));
        ASSERT_EQ(lUnit.Parse(), SUCCESSFUL);
        const uint64_t liuGrid = 10000000 + n * 400000;
        gWallMicros = 1799099438123456ull + n * 400000 + 1000;
        MDIUnit* lpSent = lStamps.Stamp(lUnit, liuGrid, liuGrid + 1000);
        ASSERT_NE(lpSent, nullptr);
        uint8_t lcValue[8];
        ASSERT_EQ(lpSent->GetTimestamp(lcValue), SUCCESSFUL);
        MdiTimestamp lTime;
        ASSERT_TRUE(MdiTimestamp::Read(lcValue, &lTime));
        EXPECT_EQ(uint64_t(lTime.UnixMillis()), 1799099438123ull + n * 400);
        EXPECT_EQ(lpSent->GetSize(), lBytes.size() + (n == 2 ? 0 : 16));
    }
}

// The two clocks are read one after the other, so each reading of their
// offset carries the time between the reads: the stamps still step by
// exactly 400 ms, and follow the calendar clock when it is set.
TEST(SfnTimestampsTest, StampsStepByTheGridWhateverTheReadingsJitterAndFollowASetClock)
{
    const struct {
        int64_t miReadLagMicros; // the wall clock read this late
        int64_t miClockSetMicros; // the wall clock set forward by this much
        int64_t miStepMs;        // the stamp's step from the one before
    } kSteps[] = {
        {0, 0, 0},     {900, 0, 400}, {30, 0, 400},    {1700, 0, 400}, {400, 0, 400},
        {0, 5000, 405}, {1200, 5000, 400}, {0, 5000, 400},
    };
    const Bytes lBytes = MakeMdiUnit(0, 0, {}, 1, 200);
    SfnTimestamps lStamps(0, &Wall);
    int64_t liPrevious = 0;
    for (size_t n = 0; n < std::size(kSteps); ++n) {
        SCOPED_TRACE("unit " + std::to_string(n));
        Bytes lCopy = lBytes;
        MDIUnit lUnit(0, 0, 0);
        lUnit.ShareView(ByteView(lCopy.data(), uint32_t(lCopy.size()), uint32_t(lCopy.size())));
        ASSERT_EQ(lUnit.Parse(), SUCCESSFUL);
        // Grid points 400 ms apart, each unit sent 700 us after its own;
        // the offset of the two clocks at 1799099438.000999 s plus the setting.
        const uint64_t liuGrid = 10000000 + n * 400000;
        const uint64_t liuNow = liuGrid + 700;
        gWallMicros = uint64_t(1799099437990999 + int64_t(liuNow) + kSteps[n].miReadLagMicros +
                               kSteps[n].miClockSetMicros);
        MDIUnit* lpSent = lStamps.Stamp(lUnit, liuGrid, liuNow);
        ASSERT_NE(lpSent, nullptr);
        const int64_t liStamp = int64_t(lStamps.LastMillis());
        if (n > 0) {
            EXPECT_EQ(liStamp - liPrevious, kSteps[n].miStepMs);
        }
        liPrevious = liStamp;
    }
}

} // namespace
