#pragma once

#include <cstdint>
#include <vector>

// An independent reading of a DRM multiplex for the tests, written from the
// system's published tables and not from the generator: CRCs computed bit by
// bit through a shift register, the SDC block sizes as the published table
// lists them, and an entity walk by header alone.
namespace DrmReference {

// The CRC with the given generator taps (without the x^width term), over
// whole bytes, register preset to ones and the result complemented.
uint32_t Crc(const std::vector<uint8_t>& aBytes, unsigned auWidth, uint32_t auTaps);

bool FacCrcHolds(const uint8_t* apFac);
// The sdc_ item: AFS byte, data field, CRC-16 over all but the CRC.
bool SdcCrcHolds(const std::vector<uint8_t>& aItem);
// Data field bytes of the SDC for a robustness mode (0..3 for A..D),
// spectrum occupancy and SDC mode; 0 where the mode has none.
unsigned SdcDataFieldBytes(unsigned auRobustness, unsigned auOccupancy, bool abFourQam);

struct EntityHeader {
    unsigned muLength;
    unsigned muType;
};
// The entity headers of an SDC item's data field, up to the zero padding;
// bad true when an entity runs past the end or the padding is not all zero.
std::vector<EntityHeader> SdcEntities(const std::vector<uint8_t>& aItem, bool* apbBad);

} // namespace DrmReference
