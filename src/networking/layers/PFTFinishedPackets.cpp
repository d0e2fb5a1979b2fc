#include "networking/layers/PFTFinishedPackets.h"

void PFTFinishedPackets::Remember(const PFTPacketSignature& aSignature, const PFTFindexSet& aSeen,
                                  uint64_t aiuNowMs)
{
    Record* lpRecord = nullptr;
    for (Record& lRecord : cRecords) {
        if (lRecord.mbUsed && lRecord.mSignature.mwPseq == aSignature.mwPseq &&
            lRecord.mSignature.miuFcount == aSignature.miuFcount && lRecord.mSignature.mbFec == aSignature.mbFec) {
            lpRecord = &lRecord;
            break;
        }
    }
    if (lpRecord == nullptr) {
        lpRecord = &cRecords[ciuNext];
        ciuNext = (ciuNext + 1) % RECORDS;
    }
    lpRecord->mbUsed = true;
    lpRecord->mSignature = aSignature;
    lpRecord->mSeen = aSeen;
    lpRecord->miuAtMs = aiuNowMs;
}

PFTFinishedPackets::Record* PFTFinishedPackets::Find(const PFTPacket& aFragment)
{
    for (Record& lRecord : cRecords)
        if (lRecord.mbUsed && lRecord.mSignature.Matches(aFragment))
            return &lRecord;
    return nullptr;
}

void PFTFinishedPackets::Expire(uint64_t aiuNowMs)
{
    for (Record& lRecord : cRecords)
        if (lRecord.mbUsed && aiuNowMs >= lRecord.miuAtMs && aiuNowMs - lRecord.miuAtMs >= MEMORY_MS)
            lRecord.mbUsed = false;
}

void PFTFinishedPackets::Reset()
{
    for (Record& lRecord : cRecords)
        lRecord.mbUsed = false;
    ciuNext = 0;
}
