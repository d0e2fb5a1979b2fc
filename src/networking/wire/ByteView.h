#pragma once

#include <cstdint>
#include <memory>

// Bytes borrowed, never owned: a view neither frees them nor keeps them
// alive. Whoever hands one out says how long it stays valid (a layer's
// receive view: until that layer's next receive). A view of a ByteBuffer
// can tell when that buffer is gone: it then shows no bytes at all, so a
// view kept too long reads nothing instead of freed memory.
class ByteView {
public:
    ByteView() = default;
    // Bytes not held by a ByteBuffer (a caller's array): the caller keeps
    // them alive for as long as the view is used.
    ByteView(uint8_t* apData, uint32_t aiuSize, uint32_t aiuCapacity)
        : cpData(apData)
        , ciuSize(aiuSize)
        , ciuCapacity(aiuCapacity)
    {
    }

    // nullptr and 0 once the buffer viewed is gone.
    uint8_t* Data() const { return Gone() ? nullptr : cpData; }
    uint32_t Size() const { return Gone() ? 0 : ciuSize; }
    uint32_t Capacity() const { return Gone() ? 0 : ciuCapacity; }

    // The ByteBuffer these bytes belong to has been freed.
    bool Gone() const { return cbTracked && cOwner.expired(); }

    // A narrower window of the same bytes, under the same owner. The caller
    // has checked that it lies inside this view.
    ByteView Part(uint8_t* apData, uint32_t aiuSize, uint32_t aiuCapacity) const
    {
        ByteView lPart(*this);
        lPart.cpData = apData;
        lPart.ciuSize = aiuSize;
        lPart.ciuCapacity = aiuCapacity;
        return lPart;
    }

private:
    friend class ByteBuffer;

    uint8_t* cpData = nullptr;
    uint32_t ciuSize = 0;
    uint32_t ciuCapacity = 0;
    // Only watches the owner: a weak reference never keeps the bytes.
    std::weak_ptr<uint8_t[]> cOwner;
    bool cbTracked = false;
};
