#pragma once

#include "networking/wire/Outcome.h"
#include "networking/layers/ReedSolomonCodec.h"

#include <cstdint>

class Packet;

// Undoes the Reed-Solomon protection of a received PFT packet: rebuilds the
// row image from the byte-interleaved fragment payloads, fills in the bytes
// of given-up fragments as erasures and leaves only the AF packet.
class FECProcessor {
public:
    FECProcessor();
    virtual ~FECProcessor();

    FECProcessor(const FECProcessor&) = delete;
    FECProcessor& operator=(const FECProcessor&) = delete;

    // The RS(255,207) codec of the PFT layer, shared by the whole process
    // and built the first time a stream uses FEC.
    static const ReedSolomonCodec* PftCodec();

    // apcPacket holds ainFragmentsNumber payloads of equal length, in Findex
    // order, filler in place of the given-up ones. aidwGivenUp lists their
    // Findex values in increasing order. Works in place; SUCCESSFUL when
    // the packet now holds the AF packet. A size that is no multiple of the
    // fragment count, a given-up list that is not strictly increasing or
    // names a fragment that does not exist, or RSk/RSz that leave no data
    // answer FAILED with the packet unchanged. A row that cannot be
    // corrected answers FAILED after the packet was overwritten.
    Outcome Decode(Packet* apcPacket, int32_t ainFragmentsNumber, const uint32_t* aidwGivenUp,
                int32_t ainGivenUpCount);

    // Set by the PFT layer from the packet's fragments before each decode.
    uint32_t cidwRSk = 207;
    uint32_t cidwRSz = 0;
    uint32_t cidwDataLength = 207;
    uint32_t cidwParityLength = 48;
    // Taken from PftCodec the first time a row has to be decoded; not owned.
    const ReedSolomonCodec* cpcRSDecoder = nullptr;
};
