#pragma once

#include "networking/wire/Outcome.h"

#include "networking/wire/ByteBuffer.h"
#include "networking/wire/ByteView.h"
#include "networking/wire/ProtocolName.h"

#include <cstdint>
#include <optional>
#include <span>

// The container every protocol unit lives in: a byte buffer with a fill
// level, a capacity, write and read positions, and a narrower payload view.
// Copies are bounded by the capacity (writes), the fill level (reads) or
// the size the caller gives for its destination; views (ShareFrom,
// ShareFromPayload) copy nothing.
//
// A packet either owns its bytes (a ByteBuffer, made by a capacity > 0) or
// borrows them (a ByteView of another packet). A borrowed view is valid as
// long as the packet that handed it out says; if its bytes are freed all
// the same, the view shows an empty packet rather than freed memory.
//
// Its fields are its own. Users see the bytes and the payload as views and
// take headers off or put them back by moving the payload window; the
// derived packets (TAG, MDI, AF, PFT) write and decode their headers
// through the protected accessors.
class Packet {
public:
    // Capacity > 0 allocates and owns a buffer; 0 makes an empty packet that
    // can only become a view of another.
    explicit Packet(uint32_t aiuCapacity = 0);
    virtual ~Packet();

    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    // Checks and decodes received bytes. The base accepts everything.
    virtual Outcome Parse();

    // 0 for a view whose bytes are gone.
    uint32_t GetSize() const { return ViewGone() ? 0 : cSize; }

    Outcome Append(uint32_t aiuLength, const void* apSource);
    Outcome SetPayload(uint32_t aiuLength, const void* apSource);
    Outcome Read(uint32_t aiuLength, void* apDestination);
    // Copies the payload into a destination of aiuCapacity bytes; a payload
    // longer than that is copied as far as it fits, error 3 and result 0.
    Outcome GetPayload(void* apDestination, uint32_t aiuCapacity);
    void ResetPositions();
    // Makes the packet hold exactly the given bytes from its buffer start,
    // as far as its capacity allows: whatever its constructor counted in
    // (a header, a CRC field) is not added to them.
    Outcome Replace(uint32_t aiuLength, const void* apSource);
    // No data, both positions at the buffer start.
    void Clear();

    bool OwnsBuffer() const { return !cStorage.Empty(); }
    // A view whose bytes have been freed by their owner.
    bool ViewGone() const { return !OwnsBuffer() && cBorrowed.Gone(); }

    // The packet's data (cSize bytes of a buffer of cCapacity). Valid while
    // the bytes live: this packet's own buffer, or for a view the buffer
    // it borrows, for as long as its owner promised.
    ByteView View() const;
    // The payload window, under the same owner and the same promise.
    ByteView PayloadView() const;

    // A packet that owns a buffer never becomes a view; these do nothing on
    // one. Nothing is copied: the view lives no longer than aOther's bytes.
    void ShareFrom(const Packet* apOther);
    void ShareFromPayload(const Packet* apOther);
    // Views bytes someone else keeps; size and capacity from the view.
    void ShareView(const ByteView& aView);
    // A view lets go of what it viewed: no bytes, no protocol.
    void DropView();

    // The payload window, moved as a layer's header comes or goes (as lwIP's
    // pbuf_remove_header and pbuf_add_header do): RemoveHeader takes
    // aiuLength bytes off its front, AddHeader widens it by aiuLength bytes
    // in front. The window stays inside the data: a move that would leave
    // it is refused (PACKET_READ_OVERFLOW) and changes nothing.
    Outcome RemoveHeader(uint32_t aiuLength);
    Outcome AddHeader(uint32_t aiuLength);
    // The window aiuLength bytes long at aiuOffset from the buffer start;
    // refused as above when it would not lie inside the data.
    Outcome SetPayloadWindow(uint32_t aiuOffset, uint32_t aiuLength);
    // No payload at all.
    void ClearPayloadWindow();

    // Returns the last failure code and clears it.
    int32_t GetError();

    // Fill level and room of a packet whose bytes are gone: 0.
    uint32_t GetCapacity() const { return ViewGone() ? 0 : cCapacity; }
    uint32_t GetPayloadSize() const { return ViewGone() ? 0 : cPayloadSize; }
    // Where Read reads and Append writes next, counted from the buffer start.
    uint32_t ReadOffset() const { return Offset(cReadPosition); }
    uint32_t WriteOffset() const { return Offset(cWritePosition); }
    // Where the payload window starts, when it lies inside the data; a view
    // that moved on to other bytes keeps a window it can no longer place.
    std::optional<uint32_t> PayloadOffset() const;

    // The owned buffer, its whole capacity, to be filled in place (a test's
    // damage, a writer that builds bytes where they lie). A view lends no
    // bytes to write: empty.
    std::span<uint8_t> WritableBytes();

    // The packet's own protocol and that of its payload, held by value.
    const ProtocolName& Protocol() const { return cProtocol; }
    void SetProtocol(const ProtocolName& aName) { cProtocol = aName; }
    const ProtocolName& PayloadProtocol() const { return cPayloadProtocol; }
    void SetPayloadProtocol(const ProtocolName& aName) { cPayloadProtocol = aName; }

protected:
    // Records the code for GetError and hands it back in the outcome.
    Outcome Fail(int32_t aiCode)
    {
        cError = aiCode;
        return Outcome::Failure(aiCode);
    }
    // For the derived decoders: the code is kept as Fail keeps it, without
    // an outcome, and read back without clearing it.
    void RecordError(int32_t aiCode) { cError = aiCode; }
    int32_t LastError() const { return cError; }
    // A view whose bytes are gone becomes an empty view; answers whether it
    // was one. Every operation that touches the bytes asks first.
    bool ForgetGoneView();

    // The header writers and decoders of the derived classes work on the
    // bytes where they lie, owned or viewed (an MDI unit's item values
    // change the bytes its view shows).
    uint8_t* BufferStart() const { return cBuffer; }
    uint8_t* PayloadStart() const { return cPayload; }
    // The fill level as the class counts it (a header it will write, the
    // length a parsed header gives); unchecked, as the bounded copies and
    // the decoders never trust it beyond the capacity.
    void SetSize(uint32_t aiuSize) { cSize = aiuSize; }
    void SeekRead(uint32_t aiuOffset) { cReadPosition = At(aiuOffset); }
    void SeekWrite(uint32_t aiuOffset) { cWritePosition = At(aiuOffset); }
    // Where the class's header ends its payload starts, data or not yet:
    // unlike SetPayloadWindow this is not checked against the data, only
    // kept inside the buffer (a place beyond it is no place at all).
    void PlacePayload(uint32_t aiuOffset, uint32_t aiuLength);
    void ResizePayload(uint32_t aiuLength) { cPayloadSize = aiuLength; }

private:
    // As integers: a view's positions may still lie in the bytes it viewed
    // before.
    uint32_t Offset(const uint8_t* apPosition) const
    {
        if (apPosition == nullptr || cBuffer == nullptr)
            return 0;
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(apPosition) - reinterpret_cast<uintptr_t>(cBuffer));
    }
    uint8_t* At(uint32_t aiuOffset) const { return cBuffer != nullptr ? cBuffer + aiuOffset : nullptr; }

    // Copies at *apPosition as far as the capacity allows; answers the
    // number of bytes copied and records the overflow.
    uint32_t BoundedWrite(uint8_t* apPosition, uint32_t aiuLength, const void* apSource);
    void GrowSize(uint32_t aiuCopied);
    ByteView Window(uint8_t* apStart, uint32_t aiuSize, uint32_t aiuCapacity) const;

    uint8_t* cBuffer = nullptr;
    ProtocolName cProtocol;
    uint32_t cSize = 0;
    uint8_t* cPayload = nullptr;
    ProtocolName cPayloadProtocol;
    uint32_t cPayloadSize = 0;
    uint32_t cCapacity = 0;
    uint8_t* cWritePosition = nullptr;
    uint8_t* cReadPosition = nullptr;
    int32_t cError = 0;

    ByteBuffer cStorage;
    ByteView cBorrowed;
};
