#pragma once

#include <cstdint>

// The container every protocol unit lives in: a byte buffer with a fill
// level, a capacity, write and read positions, and a narrower payload view.
// Copies are bounded by the capacity (writes) or the fill level (reads);
// views (ShareFrom, ShareFromPayload) copy nothing.
class Packet {
public:
    // Capacity > 0 allocates and owns a buffer; 0 makes an empty packet that
    // can only become a view of another.
    explicit Packet(uint32_t aiuCapacity = 0);
    virtual ~Packet();

    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    // Checks and decodes received bytes. The base accepts everything.
    virtual uint32_t Parse();

    uint32_t GetSize() const { return cSize; }

    uint32_t Append(uint32_t aiuLength, const void* apSource);
    uint32_t SetPayload(uint32_t aiuLength, const void* apSource);
    uint32_t Read(uint32_t aiuLength, void* apDestination);
    uint32_t GetPayload(void* apDestination) const;
    void ResetPositions();

    void ShareFrom(const Packet* apOther);
    void ShareFromPayload(const Packet* apOther);

    // Returns the last failure code and clears it.
    int32_t GetError();

    uint8_t* cBuffer = nullptr;
    const char* cProtocol = nullptr;
    uint32_t cSize = 0;
    uint8_t* cPayload = nullptr;
    const char* cPayloadProtocol = nullptr;
    uint32_t cPayloadSize = 0;
    uint32_t cCapacity = 0;
    uint8_t* cWritePosition = nullptr;
    uint8_t* cReadPosition = nullptr;
    int32_t cError = 0;
    uint8_t cOwnsBuffer = 0;

private:
    // Copies at *apPosition as far as the capacity allows; answers the
    // number of bytes copied and records the overflow.
    uint32_t BoundedWrite(uint8_t* apPosition, uint32_t aiuLength, const void* apSource);
    void GrowSize(uint32_t aiuCopied);
};
