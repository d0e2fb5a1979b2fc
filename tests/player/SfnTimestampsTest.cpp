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

// 2027-01-04T21:50:38.123456Z on the calendar clock.
uint64_t Wall()
{
    return 1799099438123456ull;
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
    const Bytes lPlain = MakeMdiUnit(0, 0);
    for (bool lbRecorded : {true, false}) {
        SCOPED_TRACE(lbRecorded ? "with a tist item" : "without");
        Bytes lBytes = lbRecorded ? WithTist(lPlain) : lPlain;
        const Bytes lBefore = lBytes;
        // As the playout holds it: a view of the recording's bytes.
        MDIUnit lUnit(0, 0, 0);
        lUnit.ShareView(ByteView(lBytes.data(), uint32_t(lBytes.size()), uint32_t(lBytes.size())));
        ASSERT_EQ(lUnit.Parse(), SUCCESSFUL);
        lUnit.cProtocol = "T";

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

        const Bytes lSent(lpSent->cBuffer, lpSent->cBuffer + lpSent->GetSize());
        Bytes lExpected = lBefore;
        if (lbRecorded) {
            // The same unit, its value overwritten where it lies.
            EXPECT_EQ(lpSent, &lUnit);
        } else {
            // A copy with the item after the others, protocol kept.
            EXPECT_NE(lpSent, &lUnit);
            EXPECT_EQ(std::string(lpSent->cProtocol.Text()), "T");
            lExpected = WithTist(lPlain);
        }
        std::memcpy(lExpected.data() + lExpected.size() - 8, lcValue, 8);
        EXPECT_EQ(lSent, lExpected);
    }
}

} // namespace
