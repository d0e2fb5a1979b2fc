#include "networking/layers/PacketQueue.h"

#include "networking/wire/StatusCodes.h"

#include <cstring>

PacketQueue::PacketQueue(uint32_t aiuCapacity)
    : ciuCapacity(aiuCapacity > MAX_CAPACITY ? MAX_CAPACITY : aiuCapacity)
    , cSlots(ciuCapacity)
    , cOrder(ciuCapacity + 1, END_MARK)
{
}

PacketQueue::~PacketQueue() = default;

void PacketQueue::ReleaseCopy(Slot& aSlot)
{
    aSlot.mpcCopy.reset();
}

bool PacketQueue::Contains(uint32_t aiuSequence, uint32_t aiuIndex) const
{
    for (const Slot& lSlot : cSlots)
        if (lSlot.miOccupied && lSlot.miuSequence == aiuSequence && lSlot.miuIndex == aiuIndex)
            return true;
    return false;
}

bool PacketQueue::ComesAfter(const Slot& aSlot, uint32_t aiuSequence, uint32_t aiuIndex)
{
    uint32_t liuAhead = (aSlot.miuSequence - aiuSequence) & 0xFFFF;
    if (liuAhead >= 1 && liuAhead <= 32767)
        return true;
    return liuAhead == 0 && aSlot.miuIndex >= aiuIndex;
}

Outcome PacketQueue::Insert(const Packet* apPacket, uint32_t aiuSequence, uint32_t aiuIndex, uint32_t aiuCount)
{
    if (ciuEntries >= ciuCapacity) {
        return Fail(QUEUE_FULL);
    }
    // Nothing to copy from: refused without a code, the queue unchanged.
    if (apPacket == nullptr)
        return FAILED;
    const ByteView lSource = apPacket->View();
    if (lSource.Data() == nullptr && lSource.Size() > 0)
        return FAILED;

    uint32_t liuSlot = 0;
    while (cSlots[liuSlot].miOccupied)
        ++liuSlot;
    Slot& lSlot = cSlots[liuSlot];
    ReleaseCopy(lSlot);

    // The copy holds the packet's data from its buffer start, and never
    // more than its buffer holds.
    uint32_t liuSize = lSource.Size();
    if (liuSize > lSource.Capacity())
        liuSize = lSource.Capacity();
    auto lpcCopy = std::make_unique<Packet>(liuSize);
    if (lpcCopy->Append(liuSize, lSource.Data()) != SUCCESSFUL) {
        return Fail(lpcCopy->GetError());
    }
    lpcCopy->SetProtocol(apPacket->PayloadProtocol());
    lpcCopy->ResetPositions();
    lSlot.mpcCopy = std::move(lpcCopy);
    lSlot.miuSequence = aiuSequence;
    lSlot.miuIndex = aiuIndex;
    lSlot.miuCount = aiuCount;
    lSlot.miOccupied = 1;

    uint32_t liuPlace = 0;
    while (liuPlace < ciuEntries && !ComesAfter(cSlots[cOrder[liuPlace]], aiuSequence, aiuIndex))
        ++liuPlace;
    for (uint32_t i = ciuEntries; i > liuPlace; --i)
        cOrder[i] = cOrder[i - 1];
    cOrder[liuPlace] = uint16_t(liuSlot);
    ++ciuEntries;
    return SUCCESSFUL;
}

Outcome PacketQueue::Remove(Packet** appPacket, uint32_t* apiuSequence, uint32_t* apiuIndex, uint32_t* apiuCount)
{
    if (ciuEntries == 0) {
        return Fail(QUEUE_EMPTY);
    }
    Slot& lSlot = cSlots[cOrder[0]];
    for (uint32_t i = 0; i < ciuEntries; ++i)
        cOrder[i] = cOrder[i + 1];
    cOrder[ciuEntries] = END_MARK;
    --ciuEntries;

    // The slot keeps its copy for the caller until it is used again.
    lSlot.miOccupied = 0;
    if (appPacket != nullptr)
        *appPacket = lSlot.mpcCopy.get();
    if (apiuSequence != nullptr)
        *apiuSequence = lSlot.miuSequence;
    if (apiuIndex != nullptr)
        *apiuIndex = lSlot.miuIndex;
    if (apiuCount != nullptr)
        *apiuCount = lSlot.miuCount;
    return SUCCESSFUL;
}

void PacketQueue::Clear()
{
    for (Slot& lSlot : cSlots) {
        ReleaseCopy(lSlot);
        lSlot.miOccupied = 0;
    }
    for (uint16_t& liuElement : cOrder)
        liuElement = END_MARK;
    ciuEntries = 0;
    ciError = 0;
}

uint32_t PacketQueue::GetFirstSequence() const
{
    return ciuEntries == 0 ? 0 : cSlots[cOrder[0]].miuSequence;
}

uint32_t PacketQueue::GetFirstIndex() const
{
    return ciuEntries == 0 ? 0 : cSlots[cOrder[0]].miuIndex;
}

int32_t PacketQueue::GetError()
{
    int32_t liError = ciError;
    ciError = 0;
    return liError;
}
