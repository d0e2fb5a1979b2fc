#include "networking/layers/Layer.h"

#include "networking/wire/StatusCodes.h"

#include <cstring>

void Layer::SetLowerLayer(Layer* apLowerLayer)
{
    cLowerLayer = apLowerLayer;
    if (apLowerLayer != nullptr && cMaxPacketSize != UNLIMITED_PACKET_SIZE)
        cMaxPacketSize = apLowerLayer->cMaxPacketSize - cHeaderSize;
}

Outcome Layer::RegisterTag(const char* apszTag, uint32_t* apiuIndex)
{
    if (IsThisTagRegistered(apszTag))
        return SUCCESSFUL;
    if (cTagCount >= MAX_TAGS) {
        return Fail(TAG_LIST_FULL);
    }
    cTagList[cTagCount] = apszTag;
    if (apiuIndex != nullptr)
        *apiuIndex = cTagCount;
    ++cTagCount;
    return SUCCESSFUL;
}

bool Layer::IsThisTagRegistered(const char* apszTag) const
{
    return GetTagIndex(apszTag) != 0xFFFFFFFFu;
}

uint32_t Layer::GetTagIndex(const char* apszTag) const
{
    if (apszTag == nullptr)
        return 0xFFFFFFFFu;
    for (uint32_t i = 0; i < cTagCount; ++i)
        if (std::strcmp(cTagList[i], apszTag) == 0)
            return i;
    return 0xFFFFFFFFu;
}

int32_t Layer::GetStatus()
{
    return cStatus.exchange(0);
}
