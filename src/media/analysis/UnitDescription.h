#pragma once

#include "media/multiplex/SdciLayout.h"
#include "networking/wire/MdiTimestamp.h"

#include <cstdint>
#include <string>

class MDIUnit;

// What the tools report about one parsed MDI unit: frame counter, FAC
// identity, the DRM mode its FAC and robustness mode name, its sizes, the
// items it holds, the stream lengths its "sdci" item gives and a hash of its
// stream data (equal data, equal hash, so units can be followed across a
// relay that renumbers them).
class UnitDescription {
public:
    // Fills the description from a unit whose Parse succeeded.
    // abHashData false leaves miuDataHash 0: a summary never shows it, and
    // hashing every stream byte is most of the work per unit.
    static UnitDescription FromUnit(MDIUnit& aUnit, bool abHashData = true);
    // The same into an existing description, reusing the room it has.
    static void Describe(MDIUnit& aUnit, bool abHashData, UnitDescription* apInto);

    // "dlfc=12 fac=0 size=2512 str=1200,1200 sdci=0+1200,0+1200 data=1a2b3c4d
    // items=*ptr,dlfc,..." (sdci: parts A and B of each stream, or "?" when
    // the item is no multiplex description), then for a unit with a "tist"
    // item " tist=2027-01-04T21:50:38.400Z" ("?" when it does not read).
    std::string Line() const;
    // Empty when the "sdci" item describes the streams the unit holds, as
    // many and as long; else what disagrees.
    std::string SdciMismatch() const;
    // "B, 10KHz, SDC 16QAM, MSC 64QAM (standard), interleaving Long (2s)"
    std::string ModeText() const;

    // The DRM mode texts, as the player's mode block names them.
    static const char* SpectrumOccupancy(uint8_t aiuFac0);
    static const char* RobustnessMode(uint8_t aiuMode);
    static const char* SdcMode(uint8_t aiuFac1);
    static const char* MscMode(uint8_t aiuFac1);
    static const char* Interleaving(uint8_t aiuFac0);
    // FAC identity: 0 and 3 first frame of a super-frame, 1 second, 2 third.
    static uint8_t Identity(uint8_t aiuFac0) { return uint8_t((aiuFac0 >> 5) & 3); }

    uint32_t miuDlfc = 0;
    uint8_t mcFac[9] = {};
    uint8_t miuIdentity = 0;
    uint8_t miuRobustness = 0;
    uint32_t miuSize = 0;
    // Bytes of each stream; -1 where the stream is absent.
    int32_t miStreamBytes[4] = {-1, -1, -1, -1};
    // Bytes of the "sdc_" item, -1 when absent.
    int32_t miSdcBytes = -1;
    // The "sdci" item read as a multiplex description; mbSdciValid false
    // when its length is not that of one (mSdciBytes tells it).
    bool mbSdciValid = false;
    SdciLayout mSdci;
    uint32_t miuSdciBytes = 0;
    // FNV-1a over the stream items in order (number, length, bytes).
    uint32_t miuDataHash = 0;
    // The item names present, comma separated, in the unit's item order.
    std::string mItems;
    // The "tist" item: present, and read as a timestamp (mbTistRead false
    // for a value no writer of the layout gives).
    bool mbTist = false;
    bool mbTistRead = false;
    MdiTimestamp mTist;
    // Set by whoever knows when the unit came: the "tist" time less that.
    bool mbTistOffset = false;
    double mdTistOffsetMs = 0;
};
