#pragma once

#include "networking/wire/ByteView.h"

#include <cstdint>
#include <memory>

// Bytes a packet owns. Move-only: exactly one owner frees them. The views
// it hands out borrow; they do not extend its life but can see its end.
class ByteBuffer {
public:
    ByteBuffer() = default;
    // Uninitialised bytes, as a packet buffer always was.
    explicit ByteBuffer(uint32_t aiuCapacity);

    ByteBuffer(ByteBuffer&&) noexcept = default;
    ByteBuffer& operator=(ByteBuffer&&) noexcept = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    uint8_t* Data() const { return cBytes.get(); }
    uint32_t Capacity() const { return ciuCapacity; }
    bool Empty() const { return !cBytes; }

    // A view of aiuSize bytes from apStart, which lies inside this buffer.
    // Valid while this buffer lives; its Gone() turns true when it does not.
    ByteView View(uint8_t* apStart, uint32_t aiuSize, uint32_t aiuCapacity) const;

private:
    // Never shared: the count is always one. A shared_ptr only so views can
    // hold a weak reference that tells them the bytes are gone.
    std::shared_ptr<uint8_t[]> cBytes;
    uint32_t ciuCapacity = 0;
};
