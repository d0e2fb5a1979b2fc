#include "networking/layers/PFTPacketSignature.h"

#include "networking/wire/AFPacket.h"
#include "networking/wire/BigEndian.h"
#include "networking/wire/PFTPacket.h"

PFTPacketSignature PFTPacketSignature::Of(const PFTPacket& aFragment)
{
    PFTPacketSignature lSignature;
    lSignature.mwPseq = aFragment.GetPseq();
    lSignature.miuFcount = aFragment.GetFcount();
    lSignature.mbFec = aFragment.HasFEC();
    lSignature.miRSk = aFragment.GetRSk();
    lSignature.miRSz = aFragment.GetRSz();
    return lSignature;
}

bool PFTPacketSignature::IsLast(const PFTPacket& aFragment)
{
    return aFragment.GetFindex() + 1 == aFragment.GetFcount();
}

// A header no sender writes: a packet too large to rebuild, a protected
// one whose image holds no row, or fields that leave no data at all.
uint32_t PFTPacketSignature::AfLengthOf(const PFTPacket& aFragment)
{
    const uint8_t* lp = aFragment.PayloadView().Data();
    if (lp == nullptr || aFragment.HasFEC() || aFragment.GetFindex() != 0 || aFragment.GetPlen() < 6 ||
        lp[0] != 'A' || lp[1] != 'F')
        return 0;
    const uint64_t liuLength =
        uint64_t(AFPacket::LengthField(lp, aFragment.GetPlen())) + AFPacket::HEADER_SIZE + AFPacket::CRC_SIZE;
    return liuLength > REASSEMBLY_CAPACITY ? 0 : uint32_t(liuLength);
}

bool PFTPacketSignature::Fits(const PFTPacket& aFragment)
{
    const uint64_t liuCount = aFragment.GetFcount();
    const uint64_t liuPlen = aFragment.GetPlen();
    if (liuCount > MAX_FRAGMENTS || liuPlen == 0)
        return false;
    if (!aFragment.HasFEC()) {
        // Every fragment but the last is as long as this one or longer.
        const uint64_t liuLeast = IsLast(aFragment) ? (liuCount - 1) + liuPlen : (liuCount - 1) * liuPlen + 1;
        if (liuLeast > REASSEMBLY_CAPACITY)
            return false;
        if (aFragment.GetFindex() != 0)
            return true;
        // Fragment 0 begins an AF packet that ends in the last fragment.
        const uint64_t liuTotal = AfLengthOf(aFragment);
        return liuTotal > (liuCount - 1) * liuPlen && liuTotal <= liuCount * liuPlen;
    }
    const uint64_t liuImage = liuCount * liuPlen;
    const uint64_t liuK = aFragment.GetRSk();
    if (liuK == 0 || liuImage > IMAGE_CAPACITY)
        return false;
    const uint64_t liuData = liuImage / (liuK + RS_PARITY_LENGTH) * liuK;
    return liuData > aFragment.GetRSz() && liuData - aFragment.GetRSz() <= REASSEMBLY_CAPACITY;
}

bool PFTPacketSignature::Matches(const PFTPacket& aFragment) const
{
    if (mwPseq != aFragment.GetPseq() || miuFcount != aFragment.GetFcount() || mbFec != aFragment.HasFEC())
        return false;
    const uint32_t liuPlen = aFragment.GetPlen();
    if (mbFec)
        return miRSk == aFragment.GetRSk() && miRSz == aFragment.GetRSz() && miuPlen == liuPlen;
    // Fragment 0 gives the AF packet's length, and with it the length of
    // the last fragment: a fragment of another packet under the same Pseq
    // rarely has it.
    const uint32_t liuCount = miuFcount;
    if (IsLast(aFragment)) {
        if (miuLastPlen != 0)
            return miuLastPlen == liuPlen;
        if (miuTotal != 0)
            return uint64_t(liuCount - 1) * miuPlen + liuPlen == miuTotal;
        return miuPlen == 0 || liuPlen <= miuPlen;
    }
    if (miuPlen != 0 && miuPlen != liuPlen)
        return false;
    if (miuLastPlen != 0 && miuLastPlen > liuPlen)
        return false;
    if (miuLastPlen != 0 && aFragment.GetFindex() == 0)
        return uint64_t(liuCount - 1) * liuPlen + miuLastPlen == AfLengthOf(aFragment);
    return true;
}

uint32_t PFTPacketSignature::LastPlenOf(const PFTPacket& aFragment)
{
    const uint64_t liuTotal = AfLengthOf(aFragment);
    const uint64_t liuBefore = uint64_t(aFragment.GetFcount() - 1) * aFragment.GetPlen();
    return liuTotal > liuBefore ? uint32_t(liuTotal - liuBefore) : 0;
}

bool PFTPacketSignature::Learn(const PFTPacket& aFragment)
{
    const uint32_t liuPlen = aFragment.GetPlen();
    // The fragment lengths known now must still make a packet that fits.
    uint32_t liuPlenAll = miuPlen;
    uint32_t liuPlenLast = miuLastPlen;
    if (mbFec || !IsLast(aFragment))
        liuPlenAll = liuPlen;
    else
        liuPlenLast = liuPlen;
    if (!mbFec && liuPlenAll != 0 && liuPlenLast != 0 &&
        uint64_t(miuFcount - 1) * liuPlenAll + liuPlenLast > REASSEMBLY_CAPACITY)
        return false;
    miuPlen = liuPlenAll;
    miuLastPlen = liuPlenLast;
    if (aFragment.GetFindex() == 0 && !mbFec)
        miuTotal = AfLengthOf(aFragment);
    return true;
}
