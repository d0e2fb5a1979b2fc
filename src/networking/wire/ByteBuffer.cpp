#include "networking/wire/ByteBuffer.h"

ByteBuffer::ByteBuffer(uint32_t aiuCapacity)
    : cBytes(aiuCapacity > 0 ? std::make_shared_for_overwrite<uint8_t[]>(aiuCapacity) : nullptr)
    , ciuCapacity(aiuCapacity)
{
}

ByteView ByteBuffer::View(uint8_t* apStart, uint32_t aiuSize, uint32_t aiuCapacity) const
{
    ByteView lView(apStart, aiuSize, aiuCapacity);
    if (cBytes) {
        lView.cOwner = cBytes;
        lView.cbTracked = true;
    }
    return lView;
}
