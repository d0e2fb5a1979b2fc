#include "networking/layers/PFTReassembler.h"

#include "networking/layers/PFTRebuildCheck.h"

#include "networking/wire/AFPacket.h"
#include "networking/wire/PFTPacket.h"
#include "networking/wire/Packet.h"
#include "networking/wire/StatusCodes.h"

#include <cstring>

namespace {

// Filler for the place of a missing fragment; its content does not matter.
const uint8_t sZeros[PFTPacket::MAX_PLEN + 1] = {};

} // namespace

PFTReassembler::PFTReassembler() = default;

PFTReassembler::~PFTReassembler() = default;

void PFTReassembler::Reset()
{
    for (Slot& lSlot : cSlots)
        lSlot.meState = State::FREE;
    cFinished.Reset();
    cbAnchored = false;
    cwAnchor = 0;
    ciuLastMs = 0;
    cSightings.Reset();
    cSingletons.Reset();
    cCounters = ReceiveCounters{};
}

uint32_t PFTReassembler::InFlight() const
{
    uint32_t liuCount = 0;
    for (const Slot& lSlot : cSlots)
        liuCount += lSlot.meState != State::FREE ? 1 : 0;
    return liuCount;
}

bool PFTReassembler::IsNear(uint16_t awPseq) const
{
    if (!cbAnchored)
        return cSightings.NearConfirmed(awPseq, ciuLastMs);
    const uint16_t lwAhead = uint16_t(awPseq - cwAnchor);
    return lwAhead <= NEAR_AHEAD || lwAhead >= 65536 - NEAR_BEHIND;
}

PFTReassembler::Slot* PFTReassembler::FindSlot(const PFTPacket& aFragment)
{
    for (Slot& lSlot : cSlots)
        if (lSlot.meState != State::FREE && lSlot.mSignature.Matches(aFragment))
            return &lSlot;
    return nullptr;
}

PFTReassembler::Slot* PFTReassembler::Open(const PFTPacket& aFragment, uint64_t aiuNowMs)
{
    // In a recording one packet follows the other: the one before can get
    // no more fragments.
    if (cbSequential)
        GiveUpAll();

    // A fragment of a packet whose other fragment was set aside: a
    // sender's, and whole as far as it has come.
    const uint32_t liuLastPlen = PFTPacketSignature::LastPlenOf(aFragment);
    PFTSingletons::Fragment lKept;
    const bool lbKept = !cbSequential && cSingletons.Take(aFragment, aiuNowMs, &lKept);
    if (lbKept) {
        cSightings.Confirm(aFragment.GetPseq(), aiuNowMs);
        // Its bytes last only until the next fragment is set aside, which
        // the slot's present holder may be.
        if (!cpRestoreBytes)
            cpRestoreBytes = std::make_unique_for_overwrite<uint8_t[]>(PFTPacket::MAX_PLEN + 1);
        std::memcpy(cpRestoreBytes.get(), lKept.mpBytes, lKept.miuLength);
        lKept.mpBytes = cpRestoreBytes.get();
    }
    const bool lbConfirmed = lbKept || (!cbSequential && cSightings.Confirms(aFragment, liuLastPlen, aiuNowMs));
    const bool lbNear = lbConfirmed || IsNear(aFragment.GetPseq());
    // Far packets have a share only once there are near ones to keep room
    // for.
    const bool lbShare = cbAnchored || cSightings.AnyConfirmed(aiuNowMs);
    Slot* lpFree = nullptr;
    Slot* lpWeakestFar = nullptr;
    Slot* lpWeakestNear = nullptr;
    uint32_t liuFar = 0;
    auto lWeaker = [](const Slot* apA, const Slot* apB) {
        if (apB == nullptr)
            return true;
        if (apA->miuReceived != apB->miuReceived)
            return apA->miuReceived < apB->miuReceived;
        return apA->miuFirstMs < apB->miuFirstMs;
    };
    for (Slot& lSlot : cSlots) {
        if (lSlot.meState == State::FREE) {
            if (lpFree == nullptr)
                lpFree = &lSlot;
            continue;
        }
        if (IsNear(lSlot.mSignature.mwPseq)) {
            if (lWeaker(&lSlot, lpWeakestNear))
                lpWeakestNear = &lSlot;
        } else {
            ++liuFar;
            if (lWeaker(&lSlot, lpWeakestFar))
                lpWeakestFar = &lSlot;
        }
    }
    // A far packet pushes out only a far one that holds no more than it
    // does: one fragment. Junk never costs a packet that is progressing.
    Slot* const lpFarSingle = lpWeakestFar != nullptr && lpWeakestFar->miuReceived <= 1 ? lpWeakestFar : nullptr;

    // Far packets never take more than their share; a near one may push
    // out a far one, or the weakest near one when nothing else is left.
    Slot* lpSlot = nullptr;
    if (!lbNear && lbShare && liuFar >= FAR_SLOTS)
        lpSlot = lpFarSingle;
    else if (lpFree != nullptr)
        lpSlot = lpFree;
    else if (!lbNear)
        lpSlot = lpFarSingle;
    else if (lpWeakestFar != nullptr)
        lpSlot = lpWeakestFar;
    else
        lpSlot = lpWeakestNear;
    if (lpSlot == nullptr) {
        // No room: this packet is lost unless its next fragment finds this
        // one set aside.
        ++cCounters.miuGivenUp;
        if (!cbSequential)
            SetAside(aFragment, liuLastPlen, aiuNowMs);
        return nullptr;
    }
    if (lpSlot->meState != State::FREE) {
        const bool lbRemember = lpSlot->miuReceived > 1 || IsNear(lpSlot->mSignature.mwPseq);
        if (!lbRemember)
            SetAside(*lpSlot);
        GiveUp(*lpSlot, lbRemember);
    }

    lpSlot->meState = State::COLLECTING;
    lpSlot->mSignature = PFTPacketSignature::Of(aFragment);
    lpSlot->miuReceived = 0;
    lpSlot->miuTriedAt = 0;
    lpSlot->mbRebuildable = false;
    lpSlot->mbLossSeen = false;
    lpSlot->miuFirstMs = aiuNowMs;
    lpSlot->mSighting = PFTSightings::Of(aFragment, liuLastPlen, aiuNowMs);
    lpSlot->miuFirstFindex = aFragment.GetFindex();
    lpSlot->mSeen.Clear();
    lpSlot->miuUsed = 0;
    // A slot's room is taken the first time it is used and kept: a layer
    // that only sends never takes any.
    if (!lpSlot->mpBytes)
        lpSlot->mpBytes = std::make_unique_for_overwrite<uint8_t[]>(IMAGE_CAPACITY);
    if (lbKept)
        Restore(*lpSlot, lKept);
    return lpSlot;
}

void PFTReassembler::SetAside(const Slot& aSlot)
{
    cSightings.Record(aSlot.mSignature.mwPseq, aSlot.mSighting);
    PFTSingletons::Fragment lFragment;
    lFragment.mSignature = aSlot.mSignature;
    lFragment.miuFindex = aSlot.miuFirstFindex;
    lFragment.miuAtMs = aSlot.miuFirstMs;
    lFragment.mpBytes = aSlot.mpBytes.get() + aSlot.miuOffset[aSlot.miuFirstFindex];
    lFragment.miuLength = aSlot.miuLength[aSlot.miuFirstFindex];
    cSingletons.Keep(lFragment, ciuLastMs);
}

void PFTReassembler::SetAside(const PFTPacket& aFragment, uint32_t aiuLastPlen, uint64_t aiuNowMs)
{
    cSightings.Record(aFragment.GetPseq(), PFTSightings::Of(aFragment, aiuLastPlen, aiuNowMs));
    PFTSingletons::Fragment lFragment;
    lFragment.mSignature = PFTPacketSignature::Of(aFragment);
    if (!lFragment.mSignature.Learn(aFragment))
        return;
    lFragment.miuFindex = aFragment.GetFindex();
    lFragment.miuAtMs = aiuNowMs;
    lFragment.mpBytes = aFragment.PayloadView().Data();
    lFragment.miuLength = aFragment.GetPlen();
    cSingletons.Keep(lFragment, aiuNowMs);
}

void PFTReassembler::Restore(Slot& aSlot, const PFTSingletons::Fragment& aKept)
{
    aSlot.mSignature = aKept.mSignature;
    std::memcpy(aSlot.mpBytes.get(), aKept.mpBytes, aKept.miuLength);
    aSlot.miuOffset[aKept.miuFindex] = 0;
    aSlot.miuLength[aKept.miuFindex] = uint16_t(aKept.miuLength);
    aSlot.miuUsed = aKept.miuLength;
    aSlot.mSeen.Mark(aKept.miuFindex);
    aSlot.miuReceived = 1;
    aSlot.miuFirstMs = aKept.miuAtMs;
    aSlot.miuFirstFindex = aKept.miuFindex;
}

bool PFTReassembler::Store(Slot& aSlot, const PFTPacket& aFragment)
{
    const uint32_t liuPlen = aFragment.GetPlen();
    const uint32_t liuFindex = aFragment.GetFindex();
    if (aSlot.miuUsed + liuPlen > IMAGE_CAPACITY || !aSlot.mSignature.Learn(aFragment))
        return false;
    std::memcpy(aSlot.mpBytes.get() + aSlot.miuUsed, aFragment.PayloadView().Data(), liuPlen);
    aSlot.miuOffset[liuFindex] = aSlot.miuUsed;
    aSlot.miuLength[liuFindex] = uint16_t(liuPlen);
    aSlot.miuUsed += liuPlen;
    aSlot.mSeen.Mark(liuFindex);
    ++aSlot.miuReceived;
    return true;
}

Outcome PFTReassembler::Join(const Slot& aSlot, Packet& aOut, bool abCorrectErrors)
{
    const PFTPacketSignature& lSignature = aSlot.mSignature;
    aOut.Clear();
    uint32_t liuMissing[MAX_FRAGMENTS];
    uint32_t liuMissingCount = 0;
    // What does not fit is cut off and the error cleared below: the AF
    // check then refuses the packet.
    for (uint32_t j = 0; j < lSignature.miuFcount; ++j) {
        if (aSlot.mSeen.Has(j))
            static_cast<void>(aOut.Append(aSlot.miuLength[j], aSlot.mpBytes.get() + aSlot.miuOffset[j]));
        else {
            static_cast<void>(aOut.Append(lSignature.miuPlen, sZeros));
            liuMissing[liuMissingCount++] = j;
        }
    }
    aOut.GetError();
    if (!lSignature.mbFec)
        return SUCCESSFUL;
    cFecProcessor.cidwRSk = lSignature.miRSk;
    cFecProcessor.cidwRSz = lSignature.miRSz;
    return cFecProcessor.Decode(&aOut, int32_t(lSignature.miuFcount), liuMissing, int32_t(liuMissingCount),
                                abCorrectErrors);
}

// The rebuilt bytes frame an AF packet whose CRC holds: what a sender
// made, not a packet of junk fragments or a miscorrection.
bool PFTReassembler::IsAfPacket(const Packet& aPacket)
{
    AFPacket lcView(0, 1, 0);
    lcView.ShareFrom(&aPacket);
    lcView.SetCrcEngine(&PFTPacket::Crc());
    return lcView.Parse() == SUCCESSFUL;
}

void PFTReassembler::Finish(Slot& aSlot, uint64_t aiuNowMs)
{
    cFinished.Remember(aSlot.mSignature, aSlot.mSeen, aiuNowMs);
    aSlot.meState = State::FREE;
}

void PFTReassembler::GiveUp(Slot& aSlot, bool abRemember)
{
    if (aSlot.meState == State::RETRY)
        ++cCounters.miuFecFailed;
    else
        ++cCounters.miuGivenUp;
    // Its late fragments are known for what they are.
    if (abRemember)
        cFinished.Remember(aSlot.mSignature, aSlot.mSeen, ciuLastMs);
    aSlot.meState = State::FREE;
}

void PFTReassembler::GiveUpAll()
{
    for (Slot& lSlot : cSlots)
        if (lSlot.meState != State::FREE)
            GiveUp(lSlot);
}

void PFTReassembler::Expire(uint64_t aiuNowMs)
{
    if (aiuNowMs > ciuLastMs)
        ciuLastMs = aiuNowMs;
    // A clock that went back (set by a test) ages nothing.
    for (Slot& lSlot : cSlots) {
        if (lSlot.meState == State::FREE || aiuNowMs < lSlot.miuFirstMs ||
            aiuNowMs - lSlot.miuFirstMs < PACKET_TIMEOUT_MS)
            continue;
        // Its missing fragments are not coming: FEC fills them in now.
        if (lSlot.mbRebuildable && !lSlot.mbLossSeen)
            lSlot.mbLossSeen = true;
        else
            GiveUp(lSlot);
    }
    cFinished.Expire(aiuNowMs);
}

PFTReassembler::Result PFTReassembler::Add(const PFTPacket& aFragment, uint64_t aiuNowMs, Packet& aOut)
{
    if (aiuNowMs > ciuLastMs)
        ciuLastMs = aiuNowMs;
    if (!PFTPacketSignature::Fits(aFragment)) {
        ++cCounters.miuBadHeader;
        return Result::DROPPED;
    }
    const uint32_t liuFindex = aFragment.GetFindex();

    Slot* lpSlot = FindSlot(aFragment);
    if (lpSlot == nullptr) {
        if (PFTFinishedPackets::Record* lpRecord = cFinished.Find(aFragment)) {
            if (!lpRecord->mSeen.Has(liuFindex)) {
                // A fragment the packet did without (FEC rebuilt it first).
                lpRecord->mSeen.Mark(liuFindex);
                return Result::DROPPED;
            }
            if (!cbSequential) {
                ++cCounters.miuDuplicates;
                return Result::DROPPED;
            }
            // The recording has come round to this packet again.
            lpRecord->mbUsed = false;
        }
        lpSlot = Open(aFragment, aiuNowMs);
        if (lpSlot == nullptr)
            return Result::DROPPED;
    } else if (lpSlot->mSeen.Has(liuFindex)) {
        ++cCounters.miuDuplicates;
        return Result::DROPPED;
    }

    if (!Store(*lpSlot, aFragment)) {
        ++cCounters.miuBadHeader;
        if (lpSlot->miuReceived == 0)
            lpSlot->meState = State::FREE;
        return Result::DROPPED;
    }

    Slot& lSlot = *lpSlot;
    NoteLaterPacket(lSlot);
    const bool lbWhole = lSlot.miuReceived == lSlot.mSignature.miuFcount;
    // Rebuilding from part of the fragments costs a Reed-Solomon decode per
    // row: only for packets of the stream (or before there is one), so that
    // fragments of far Pseqs cannot buy a decode each.
    const bool lbMayRebuild = lSlot.mSignature.mbFec && (!cbAnchored || IsNear(lSlot.mSignature.mwPseq));
    if (!lbWhole && !lSlot.mbRebuildable && lbMayRebuild && lSlot.miuReceived > lSlot.miuTriedAt &&
        PFTRebuildCheck::Rebuildable(lSlot.mSignature, lSlot.mSeen, lSlot.miuReceived))
        lSlot.mbRebuildable = true;

    // The oldest due packet goes first, so packets leave in the order they
    // began even when a later one is whole before an earlier is rebuilt.
    Result lResult = Result::KEPT;
    for (;;) {
        Slot* lpDue = nullptr;
        for (Slot& lCandidate : cSlots)
            if (IsDue(lCandidate, false) && (lpDue == nullptr || lCandidate.miuFirstMs < lpDue->miuFirstMs))
                lpDue = &lCandidate;
        if (lpDue == nullptr)
            return lResult;
        const Result lDone = Conclude(*lpDue, aiuNowMs, aOut);
        if (lDone == Result::READY)
            return Result::READY;
        if (lpDue == &lSlot)
            lResult = lDone;
    }
}

bool PFTReassembler::IsDue(const Slot& aSlot, bool abQuiet) const
{
    if (aSlot.meState == State::FREE)
        return false;
    if (aSlot.miuReceived == aSlot.mSignature.miuFcount)
        return true;
    // A recording holds what it holds: nothing more comes for a packet.
    return aSlot.mbRebuildable && (cbSequential || aSlot.mbLossSeen || abQuiet);
}

void PFTReassembler::NoteLaterPacket(const Slot& aSlot)
{
    const uint16_t lwPseq = aSlot.mSignature.mwPseq;
    for (Slot& lOther : cSlots)
        if (&lOther != &aSlot && lOther.meState != State::FREE && lOther.mbRebuildable &&
            int16_t(uint16_t(lwPseq - lOther.mSignature.mwPseq)) > 0)
            lOther.mbLossSeen = true;
}

PFTReassembler::Result PFTReassembler::TakeDue(uint64_t aiuNowMs, Packet& aOut, bool abQuiet)
{
    if (aiuNowMs > ciuLastMs)
        ciuLastMs = aiuNowMs;
    for (;;) {
        Slot* lpDue = nullptr;
        for (Slot& lCandidate : cSlots)
            if (IsDue(lCandidate, abQuiet) && (lpDue == nullptr || lCandidate.miuFirstMs < lpDue->miuFirstMs))
                lpDue = &lCandidate;
        if (lpDue == nullptr)
            return Result::KEPT;
        if (Conclude(*lpDue, aiuNowMs, aOut) == Result::READY)
            return Result::READY;
    }
}

PFTReassembler::Result PFTReassembler::Conclude(Slot& lSlot, uint64_t aiuNowMs, Packet& aOut)
{
    const bool lbWhole = lSlot.miuReceived == lSlot.mSignature.miuFcount;
    const bool lbJoined = Join(lSlot, aOut) == SUCCESSFUL;
    // A rebuild from part of the fragments must prove itself; in a network
    // stream the check also tells the stream's packets from junk. A whole
    // packet of a recording is left to the AF layer's own check.
    const bool lbChecked = !lbWhole || !cbSequential;
    bool lbAf = lbJoined && (!lbChecked || IsAfPacket(aOut));
    bool lbCorrected = false;
    // A whole packet joined without a decode that fails the check has
    // damaged bytes in a fragment that arrived: the code can still correct
    // them. Only for packets of the stream, as for any rebuild.
    if (lbJoined && !lbAf && lbWhole && lbChecked && lSlot.mSignature.mbFec &&
        (!cbAnchored || IsNear(lSlot.mSignature.mwPseq))) {
        lbAf = Join(lSlot, aOut, true) == SUCCESSFUL && IsAfPacket(aOut);
        lbCorrected = lbAf;
        if (!lbAf)
            static_cast<void>(Join(lSlot, aOut)); // the bytes as they came, for the AF layer to count
    }
    if (!lbAf && !lbWhole) {
        // Rebuilt wrong or not at all from what is in hand (a damaged
        // fragment among them): more fragments may still put it right.
        lSlot.meState = State::RETRY;
        lSlot.miuTriedAt = lSlot.miuReceived;
        lSlot.mbRebuildable = false;
        return Result::KEPT;
    }
    if (!lbJoined) {
        ++cCounters.miuFecFailed;
        Finish(lSlot, aiuNowMs);
        return Result::DROPPED;
    }
    // A packet that does not frame an AF packet still goes up, for the AF
    // layer to count; only a sound one moves the stream's position, and
    // only forward or far away.
    if (lbAf && (!cbAnchored || !IsNear(lSlot.mSignature.mwPseq) ||
                 uint16_t(lSlot.mSignature.mwPseq - cwAnchor) <= NEAR_AHEAD)) {
        cbAnchored = true;
        cwAnchor = lSlot.mSignature.mwPseq;
    }
    if (lbAf && lSlot.mSignature.mbFec && (!lbWhole || lbCorrected))
        ++cCounters.miuFecRecovered;
    Finish(lSlot, aiuNowMs);
    cbAfChecked = lbAf && lbChecked;
    return Result::READY;
}
