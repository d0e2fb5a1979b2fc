#include "networking/wire/MDIUnit.h"

#include "networking/wire/BigEndian.h"
#include "networking/wire/StatusCodes.h"

#include <cstring>

namespace {

const char* const ITEM_NAMES[MDIUnit::ITEM_COUNT] = {
    "*ptr", "dlfc", "fac_", "sdc_", "sdci", "robm", "str0", "str1", "str2", "str3", "tist", "info",
};
// The same as the four bytes a walk compares.
const char ITEM_TAGS[MDIUnit::ITEM_COUNT][4] = {
    {'*', 'p', 't', 'r'}, {'d', 'l', 'f', 'c'}, {'f', 'a', 'c', '_'}, {'s', 'd', 'c', '_'},
    {'s', 'd', 'c', 'i'}, {'r', 'o', 'b', 'm'}, {'s', 't', 'r', '0'}, {'s', 't', 'r', '1'},
    {'s', 't', 'r', '2'}, {'s', 't', 'r', '3'}, {'t', 'i', 's', 't'}, {'i', 'n', 'f', 'o'},
};

} // namespace

MDIUnit::MDIUnit(uint32_t aiuCapacity, uint16_t aiuMajorRevision, uint16_t aiuMinorRevision)
    : TAGPacket(aiuCapacity)
{
    cPayloadProtocol = "DMDI";
    if (aiuCapacity >= 16) {
        uint8_t lcValue[8] = {'D', 'M', 'D', 'I', 0, 0, 0, 0};
        WriteBigEndian16(lcValue + 4, aiuMajorRevision);
        WriteBigEndian16(lcValue + 6, aiuMinorRevision);
        if (AddFirstItem(TagItem::Make("*ptr", 64, lcValue)) == SUCCESSFUL) {
            cItemPresent[ITEM_PTR] = 1;
            TagItem& lRecord = cItemRecord[ITEM_PTR];
            std::memcpy(lRecord.miName, "*ptr", 4);
            lRecord.miuLength = 64;
            lRecord.miuSize = 8;
            lRecord.mpcValue = cBuffer + 8;
        }
    }
}

bool MDIUnit::ParseItem(uint32_t aiuItem, uint8_t* lpcItem, Need aNeed, uint32_t aiuRequiredBits)
{
    if (lpcItem == nullptr) {
        cItemPresent[aiuItem] = 0;
        if (aNeed == Need::REQUIRED) {
            cError = MISSING_ITEM;
            return false;
        }
        return true;
    }
    cItemPresent[aiuItem] = 1;
    TagItem& lRecord = cItemRecord[aiuItem];
    uint32_t liuBits = ReadBigEndian32(lpcItem + 4);
    if (aiuRequiredBits != 0 && liuBits != aiuRequiredBits) {
        // The flag stays set, but a record of the wrong size must not be
        // copied from as if it were right.
        lRecord = TagItem();
        cError = BAD_ITEM_LENGTH;
        return false;
    }
    std::memcpy(lRecord.miName, lpcItem, 4);
    lRecord.miuLength = liuBits;
    lRecord.miuSize = BitsToBytes(liuBits);
    lRecord.mpcValue = lpcItem + 8;
    return true;
}

Outcome MDIUnit::Parse()
{
    ForgetGoneView();
    bool lbAnyStream = false;
    for (uint32_t n = 0; n < STREAM_COUNT; ++n)
        lbAnyStream = lbAnyStream || cItemPresent[ITEM_STR0 + n];
    // A unit built with every item needs no walk.
    if (cItemPresent[ITEM_PTR] && cItemPresent[ITEM_DLFC] && cItemPresent[ITEM_FAC] && cItemPresent[ITEM_SDC] &&
        cItemPresent[ITEM_SDCI] && cItemPresent[ITEM_ROBM] && lbAnyStream)
        return SUCCESSFUL;

    // One walk finds every item (the first of each name), rather than a
    // walk per item; the checks then run in their order as before.
    uint8_t* lpcItems[ITEM_COUNT];
    FindItems(ITEM_TAGS, ITEM_COUNT, lpcItems);
    if (!ParseItem(ITEM_PTR, lpcItems[ITEM_PTR], Need::REQUIRED, 64) ||
        !ParseItem(ITEM_DLFC, lpcItems[ITEM_DLFC], Need::REQUIRED, 32) ||
        !ParseItem(ITEM_FAC, lpcItems[ITEM_FAC], Need::REQUIRED, 72) ||
        !ParseItem(ITEM_SDC, lpcItems[ITEM_SDC], Need::OPTIONAL, 0) ||
        !ParseItem(ITEM_SDCI, lpcItems[ITEM_SDCI], Need::REQUIRED, 0) ||
        !ParseItem(ITEM_ROBM, lpcItems[ITEM_ROBM], Need::REQUIRED, 8))
        return Outcome::Failure(cError);

    lbAnyStream = false;
    for (uint32_t n = 0; n < STREAM_COUNT; ++n) {
        ParseItem(ITEM_STR0 + n, lpcItems[ITEM_STR0 + n], Need::OPTIONAL, 0);
        lbAnyStream = lbAnyStream || cItemPresent[ITEM_STR0 + n];
    }
    if (!lbAnyStream) {
        return Fail(MISSING_ITEM);
    }
    if (!ParseItem(ITEM_TIST, lpcItems[ITEM_TIST], Need::OPTIONAL, 64) ||
        !ParseItem(ITEM_INFO, lpcItems[ITEM_INFO], Need::OPTIONAL, 0))
        return Outcome::Failure(cError);
    return SUCCESSFUL;
}

Outcome MDIUnit::WriteItem(uint32_t aiuItem, const char* apszName, uint32_t aiuBits, const void* apValue)
{
    uint8_t* lpcStart = cWritePosition;
    if (const Outcome lAdded = AddItem(TagItem::Make(apszName, aiuBits, apValue)); lAdded != SUCCESSFUL)
        return lAdded;
    cItemPresent[aiuItem] = 1;
    TagItem& lRecord = cItemRecord[aiuItem];
    std::memcpy(lRecord.miName, apszName, 4);
    lRecord.miuLength = aiuBits;
    lRecord.miuSize = BitsToBytes(aiuBits);
    lRecord.mpcValue = lpcStart + 8;
    return SUCCESSFUL;
}

bool MDIUnit::RecordUsable(uint32_t aiuItem, uint32_t aiuRequiredSize) const
{
    if (!cItemPresent[aiuItem])
        return false;
    const TagItem& lRecord = cItemRecord[aiuItem];
    if (aiuRequiredSize != 0 && lRecord.miuSize != aiuRequiredSize)
        return false;
    if (lRecord.miuSize == 0)
        return true;
    if (lRecord.mpcValue == nullptr || cBuffer == nullptr)
        return false;
    // Compare addresses as integers: the record may point into a buffer
    // the unit no longer views.
    uintptr_t liuStart = reinterpret_cast<uintptr_t>(cBuffer);
    uintptr_t liuValue = reinterpret_cast<uintptr_t>(lRecord.mpcValue);
    uintptr_t liuEnd = cSize < cCapacity ? cSize : cCapacity;
    return liuValue >= liuStart && liuValue - liuStart <= liuEnd && lRecord.miuSize <= liuEnd - (liuValue - liuStart);
}

Outcome MDIUnit::CopyFixed(uint32_t aiuItem, uint32_t aiuSize, void* apDestination) const
{
    if (!RecordUsable(aiuItem, aiuSize) || apDestination == nullptr)
        return FAILED;
    std::memcpy(apDestination, cItemRecord[aiuItem].mpcValue, aiuSize);
    return SUCCESSFUL;
}

Outcome MDIUnit::CopyVariable(uint32_t aiuItem, uint32_t* apiuBits, uint8_t* apcBuffer, uint32_t aiuBufferSize)
{
    if (!RecordUsable(aiuItem, 0))
        return FAILED;
    const TagItem& lRecord = cItemRecord[aiuItem];
    if (apiuBits != nullptr)
        *apiuBits = lRecord.miuLength;
    uint32_t liuCopy = lRecord.miuSize;
    if (apcBuffer == nullptr)
        aiuBufferSize = 0;
    if (liuCopy > aiuBufferSize)
        liuCopy = aiuBufferSize;
    if (liuCopy > 0)
        std::memcpy(apcBuffer, lRecord.mpcValue, liuCopy);
    if (liuCopy < lRecord.miuSize) {
        return Fail(PACKET_WRITE_OVERFLOW);
    }
    return SUCCESSFUL;
}

Outcome MDIUnit::SetDLFC(uint32_t aiuValue, bool abOverwrite)
{
    if (cItemPresent[ITEM_DLFC]) {
        if (!abOverwrite) {
            return Fail(DLFC_ALREADY_SET);
        }
        if (!RecordUsable(ITEM_DLFC, 4)) {
            return Fail(BAD_ITEM_LENGTH);
        }
        WriteBigEndian32(cItemRecord[ITEM_DLFC].mpcValue, aiuValue);
        return SUCCESSFUL;
    }
    uint8_t lcValue[4];
    WriteBigEndian32(lcValue, aiuValue);
    return WriteItem(ITEM_DLFC, "dlfc", 32, lcValue);
}

Outcome MDIUnit::SetFAC(const uint8_t* apcFac)
{
    if (cItemPresent[ITEM_FAC]) {
        return Fail(FAC_ALREADY_SET);
    }
    return WriteItem(ITEM_FAC, "fac_", 72, apcFac);
}

Outcome MDIUnit::SetSDC(uint32_t aiuBits, const uint8_t* apcBytes)
{
    if (cItemPresent[ITEM_SDC]) {
        return Fail(SDC_ALREADY_SET);
    }
    return WriteItem(ITEM_SDC, "sdc_", aiuBits, apcBytes);
}

Outcome MDIUnit::SetSDCI(uint32_t aiuBits, const uint8_t* apcBytes)
{
    if (cItemPresent[ITEM_SDCI]) {
        return Fail(SDCI_ALREADY_SET);
    }
    return WriteItem(ITEM_SDCI, "sdci", aiuBits, apcBytes);
}

Outcome MDIUnit::SetRobustnessMode(uint8_t aiuMode)
{
    if (cItemPresent[ITEM_ROBM]) {
        return Fail(ROBM_ALREADY_SET);
    }
    return WriteItem(ITEM_ROBM, "robm", 8, &aiuMode);
}

Outcome MDIUnit::SetStream(uint32_t aiuStream, uint32_t aiuBits, const uint8_t* apcBytes)
{
    if (aiuStream >= STREAM_COUNT)
        return FAILED;
    uint32_t liuItem = ITEM_STR0 + aiuStream;
    if (cItemPresent[liuItem]) {
        return Fail(STR_ALREADY_SET);
    }
    return WriteItem(liuItem, ITEM_NAMES[liuItem], aiuBits, apcBytes);
}

Outcome MDIUnit::SetTimestamp(const uint8_t* apcTimestamp)
{
    if (cItemPresent[ITEM_TIST]) {
        return Fail(TIST_ALREADY_SET);
    }
    return WriteItem(ITEM_TIST, "tist", 64, apcTimestamp);
}

Outcome MDIUnit::ReplaceTimestamp(const uint8_t* apcTimestamp)
{
    if (apcTimestamp == nullptr || !RecordUsable(ITEM_TIST, TIMESTAMP_SIZE))
        return FAILED;
    std::memcpy(cItemRecord[ITEM_TIST].mpcValue, apcTimestamp, TIMESTAMP_SIZE);
    return SUCCESSFUL;
}

Outcome MDIUnit::SetInfo(uint32_t aiuBits, const uint8_t* apcBytes)
{
    return WriteItem(ITEM_INFO, "info", aiuBits, apcBytes);
}

Outcome MDIUnit::GetDLFC(uint32_t* apiuValue) const
{
    uint8_t lcValue[4];
    if (CopyFixed(ITEM_DLFC, 4, lcValue) != SUCCESSFUL || apiuValue == nullptr)
        return FAILED;
    *apiuValue = ReadBigEndian32(lcValue);
    return SUCCESSFUL;
}

Outcome MDIUnit::GetFAC(uint8_t (&apcFac)[FAC_SIZE]) const
{
    return CopyFixed(ITEM_FAC, FAC_SIZE, apcFac);
}

Outcome MDIUnit::GetSDC(uint32_t* apiuBits, uint8_t* apcBuffer, uint32_t aiuBufferSize)
{
    return CopyVariable(ITEM_SDC, apiuBits, apcBuffer, aiuBufferSize);
}

Outcome MDIUnit::GetSDCI(uint32_t* apiuBits, uint8_t* apcBuffer, uint32_t aiuBufferSize)
{
    return CopyVariable(ITEM_SDCI, apiuBits, apcBuffer, aiuBufferSize);
}

Outcome MDIUnit::GetRobustnessMode(uint8_t* apiuMode) const
{
    return CopyFixed(ITEM_ROBM, 1, apiuMode);
}

Outcome MDIUnit::GetStream(uint32_t aiuStream, uint32_t* apiuBits, uint8_t* apcBuffer, uint32_t aiuBufferSize)
{
    if (aiuStream >= STREAM_COUNT)
        return FAILED;
    return CopyVariable(ITEM_STR0 + aiuStream, apiuBits, apcBuffer, aiuBufferSize);
}

Outcome MDIUnit::GetTimestamp(uint8_t (&apcTimestamp)[TIMESTAMP_SIZE]) const
{
    return CopyFixed(ITEM_TIST, TIMESTAMP_SIZE, apcTimestamp);
}

Outcome MDIUnit::GetInfo(uint32_t* apiuBits, uint8_t* apcBuffer, uint32_t aiuBufferSize)
{
    return CopyVariable(ITEM_INFO, apiuBits, apcBuffer, aiuBufferSize);
}
