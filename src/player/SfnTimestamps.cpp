#include "player/SfnTimestamps.h"

#include "networking/wire/MDIUnit.h"
#include "networking/wire/MdiTimestamp.h"
#include "networking/wire/StatusCodes.h"

#include <algorithm>

SfnTimestamps::SfnTimestamps(uint32_t aiuDelayMs, WallClock apfWall) : ciuDelayMs(aiuDelayMs), cpfWall(apfWall) {}

SfnTimestamps::~SfnTimestamps() = default;

MDIUnit* SfnTimestamps::Stamp(MDIUnit& aUnit, uint64_t aiuGridMicros, uint64_t aiuNowMicros)
{
    // The grid point on the wall clock, through the playout clock's offset
    // from it, so that the values step by the grid's 400 ms and not by the
    // jitter of the sends. The two clocks are read one after the other, so
    // each reading of the offset is off by whatever came between: it is
    // taken up only when it moves by more than that can explain (the wall
    // clock set or slewed), else one stamp in a while would step 399 or 401.
    const int64_t liOffset = int64_t(cpfWall()) - int64_t(aiuNowMicros);
    if (!cbHaveOffset || liOffset - ciOffsetMicros > kOffsetToleranceMicros ||
        ciOffsetMicros - liOffset > kOffsetToleranceMicros) {
        ciOffsetMicros = liOffset;
        cbHaveOffset = true;
    }
    const int64_t liGridWall = int64_t(aiuGridMicros) + ciOffsetMicros;
    const uint64_t liuMillis = uint64_t(std::max<int64_t>(liGridWall, 0) / 1000) + ciuDelayMs;
    uint8_t lcValue[MdiTimestamp::SIZE];
    MdiTimestamp::FromUnixMillis(liuMillis).Write(lcValue);
    ciuLastMillis = liuMillis;

    if (aUnit.ReplaceTimestamp(lcValue) == SUCCESSFUL) {
        return &aUnit;
    }
    // A view of the recording cannot grow: the unit is copied with room for
    // the item (name, length, 8 bytes). A fresh copy each time: a reused
    // one keeps the last unit's item flags, and Parse takes a unit flagged
    // with every item as parsed without looking.
    const uint32_t liuSize = aUnit.GetSize();
    cpCopy = std::make_unique<MDIUnit>(liuSize + 8 + MdiTimestamp::SIZE);
    MDIUnit& lCopy = *cpCopy;
    if (lCopy.Replace(liuSize, aUnit.View().Data()) != SUCCESSFUL || lCopy.Parse() != SUCCESSFUL) {
        return nullptr;
    }
    lCopy.SetProtocol(aUnit.Protocol());
    if (lCopy.SetTimestamp(lcValue) != SUCCESSFUL) {
        return nullptr;
    }
    return &lCopy;
}
