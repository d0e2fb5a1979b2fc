#include "support/FaultyWire.h"

#include "support/PftFragments.h"

#include <algorithm>

namespace faulttest {

namespace {

struct JunkName {
    Junk mKind;
    const char* mName;
};

const JunkName kNames[] = {
    {Junk::NONE, "none"},
    {Junk::NOT_DCP, "not-dcp"},
    {Junk::RANDOM, "random"},
    {Junk::SHORT_PFT, "short-pft"},
    {Junk::BAD_HCRC, "bad-hcrc"},
    {Junk::HUGE_FCOUNT, "huge-fcount"},
    {Junk::UNKNOWN_PSEQ, "unknown-pseq"},
    {Junk::FORGED_FRAGMENT, "forged-fragment"},
};

Bytes RandomBytes(std::mt19937& aRandom, size_t aiLength)
{
    Bytes lBytes(aiLength);
    for (uint8_t& lByte : lBytes)
        lByte = uint8_t(aRandom());
    return lBytes;
}

size_t Between(std::mt19937& aRandom, size_t aiLow, size_t aiHigh)
{
    return aiLow + aRandom() % (aiHigh - aiLow + 1);
}

bool HeaderIsGood(const Bytes& aDatagram)
{
    if (aDatagram.size() < 14 || aDatagram[0] != 'P' || aDatagram[1] != 'F')
        return false;
    const uint32_t liuHeader = HeaderLengthOf(aDatagram);
    if (aDatagram.size() < liuHeader)
        return false;
    const uint16_t lwCrc = pfttest::Crc16(aDatagram.data(), liuHeader - 2);
    return aDatagram[liuHeader - 2] == uint8_t(lwCrc >> 8) && aDatagram[liuHeader - 1] == uint8_t(lwCrc);
}

} // namespace

const std::vector<Junk>& AllJunk()
{
    static const std::vector<Junk> sAll = {Junk::NOT_DCP,     Junk::RANDOM,       Junk::SHORT_PFT,
                                           Junk::BAD_HCRC,    Junk::HUGE_FCOUNT,  Junk::UNKNOWN_PSEQ,
                                           Junk::FORGED_FRAGMENT};
    return sAll;
}

const char* JunkName(Junk aKind)
{
    for (const auto& lName : kNames)
        if (lName.mKind == aKind)
            return lName.mName;
    return "?";
}

Junk JunkFromName(const std::string& aName)
{
    for (const auto& lName : kNames)
        if (aName == lName.mName)
            return lName.mKind;
    return Junk::NONE;
}

Bytes MakeJunk(Junk aKind, std::mt19937& aRandom)
{
    switch (aKind) {
    case Junk::NONE:
        return {};
    case Junk::NOT_DCP: {
        Bytes lBytes = RandomBytes(aRandom, Between(aRandom, 2, 1400));
        lBytes[0] = uint8_t('a' + aRandom() % 26);
        lBytes[1] = uint8_t('a' + aRandom() % 26);
        return lBytes;
    }
    case Junk::RANDOM:
        return RandomBytes(aRandom, Between(aRandom, 1, 1472));
    case Junk::SHORT_PFT: {
        Bytes lBytes = RandomBytes(aRandom, Between(aRandom, 2, 13));
        lBytes[0] = 'P';
        lBytes[1] = 'F';
        return lBytes;
    }
    case Junk::BAD_HCRC:
    case Junk::HUGE_FCOUNT:
    case Junk::UNKNOWN_PSEQ: {
        pfttest::FragmentFields lFields;
        lFields.pseq = uint16_t(aRandom());
        lFields.fcount = aKind == Junk::HUGE_FCOUNT ? 0xFFFFFF : uint32_t(Between(aRandom, 1, 8));
        lFields.findex = uint32_t(aRandom() % lFields.fcount);
        lFields.fec = aKind != Junk::HUGE_FCOUNT && aRandom() % 4 == 0;
        lFields.rsk = uint8_t(Between(aRandom, 1, 207));
        lFields.rsz = uint8_t(aRandom() % 8);
        Bytes lFragment = pfttest::Fragment(lFields, RandomBytes(aRandom, Between(aRandom, 1, 1400)));
        if (aKind == Junk::BAD_HCRC)
            lFragment[HeaderLengthOf(lFragment) - 1 - aRandom() % 2] ^= uint8_t(1 + aRandom() % 255);
        return lFragment;
    }
    case Junk::FORGED_FRAGMENT: {
        pfttest::FragmentFields lFields;
        lFields.pseq = uint16_t(aRandom());
        lFields.fcount = uint32_t(Between(aRandom, 1, 8));
        lFields.findex = uint32_t(aRandom() % lFields.fcount);
        lFields.fec = aRandom() % 4 == 0;
        // Small enough that the AF packet fits the largest one rebuilt.
        size_t liPlen = Between(aRandom, 100, std::min<size_t>(1400, 10000 / lFields.fcount));
        if (lFields.fec) {
            // Whole rows of the RS image, more data than padding.
            lFields.rsk = uint8_t(Between(aRandom, 8, 207));
            lFields.rsz = uint8_t(aRandom() % 8);
            const size_t liRows = Between(aRandom, 1, 4);
            liPlen = (liRows * (lFields.rsk + 48u) + lFields.fcount - 1) / lFields.fcount;
        } else if (lFields.findex + 1 == lFields.fcount && lFields.fcount > 1) {
            liPlen = Between(aRandom, 1, liPlen);
        }
        Bytes lPayload = RandomBytes(aRandom, liPlen);
        if (!lFields.fec && lFields.findex == 0 && liPlen >= 6) {
            // An AF header whose length ends in the last fragment.
            const size_t liTotal = (lFields.fcount - 1) * liPlen + Between(aRandom, 12, liPlen);
            const uint32_t liuLen = uint32_t(liTotal - 12);
            lPayload[0] = 'A';
            lPayload[1] = 'F';
            lPayload[2] = uint8_t(liuLen >> 24);
            lPayload[3] = uint8_t(liuLen >> 16);
            lPayload[4] = uint8_t(liuLen >> 8);
            lPayload[5] = uint8_t(liuLen);
        }
        return pfttest::Fragment(lFields, lPayload);
    }
    }
    return {};
}

uint16_t PseqOf(const Bytes& aFragment)
{
    return aFragment.size() < 4 ? 0 : uint16_t((aFragment[2] << 8) | aFragment[3]);
}

uint32_t FindexOf(const Bytes& aFragment)
{
    return aFragment.size() < 7 ? 0 : (uint32_t(aFragment[4]) << 16) | (uint32_t(aFragment[5]) << 8) | aFragment[6];
}

uint32_t FcountOf(const Bytes& aFragment)
{
    return aFragment.size() < 10 ? 0 : (uint32_t(aFragment[7]) << 16) | (uint32_t(aFragment[8]) << 8) | aFragment[9];
}

uint32_t HeaderLengthOf(const Bytes& aFragment)
{
    if (aFragment.size() < 11)
        return 14;
    return 14 + ((aFragment[10] & 0x80) ? 2 : 0) + ((aFragment[10] & 0x40) ? 4 : 0);
}

FaultyWire::FaultyWire(const Faults& aFaults) : cFaults(aFaults), cRandom(aFaults.seed) {}

void FaultyWire::Push(const Bytes& aDatagram, std::vector<Bytes>* apOut)
{
    const uint64_t liuArrival = ciuIn++;
    std::uniform_real_distribution<double> lChance(0.0, 1.0);
    if (HeaderIsGood(aDatagram))
        cFcount[PseqOf(aDatagram)] = FcountOf(aDatagram);

    auto lListed = [liuArrival](const std::vector<uint64_t>& aList) {
        return std::find(aList.begin(), aList.end(), liuArrival) != aList.end();
    };
    const bool lbLost = lChance(cRandom) < cFaults.loss || lListed(cFaults.lose);
    const bool lbDamage = lListed(cFaults.damage);
    const bool lbTwice = lChance(cRandom) < cFaults.duplicate;
    if (!lbLost) {
        for (int liCopy = 0; liCopy < (lbTwice ? 2 : 1); ++liCopy) {
            Bytes lCopy = aDatagram;
            bool lbDamaged = false;
            if (!lCopy.empty() && lChance(cRandom) < cFaults.corrupt) {
                const size_t liBit = cRandom() % (lCopy.size() * 8);
                lCopy[liBit / 8] ^= uint8_t(1u << (liBit % 8));
                // A flip in the header fails its CRC: the copy is as good
                // as lost. One in the payload passes it.
                lbDamaged = liBit / 8 >= HeaderLengthOf(aDatagram);
            }
            if (lbDamage && liCopy == 0 && lCopy.size() > HeaderLengthOf(aDatagram)) {
                const size_t liHeader = HeaderLengthOf(aDatagram);
                lCopy[liHeader + cRandom() % (lCopy.size() - liHeader)] ^= uint8_t(1u << (cRandom() % 8));
                lbDamaged = true;
            }
            const uint64_t liuDelay = cFaults.reorder == 0 ? 0 : cRandom() % (cFaults.reorder + 1);
            cHeld.push_back({liuArrival + liuDelay, liuArrival, lbDamaged, std::move(lCopy)});
        }
    }
    Release(liuArrival, apOut);
    for (uint32_t n = 0; n < cFaults.junkEvery && cFaults.junk != Junk::NONE; ++n) {
        apOut->push_back(MakeJunk(cFaults.junk, cRandom));
        ++ciuJunk;
    }
}

void FaultyWire::Release(uint64_t aiuUpTo, std::vector<Bytes>* apOut)
{
    // Release order: by release position, then arrival; a datagram is late
    // by at most its delay.
    std::stable_sort(cHeld.begin(), cHeld.end(), [](const Held& a, const Held& b) {
        return a.miuRelease != b.miuRelease ? a.miuRelease < b.miuRelease : a.miuArrival < b.miuArrival;
    });
    size_t liDone = 0;
    while (liDone < cHeld.size() && cHeld[liDone].miuRelease <= aiuUpTo) {
        Deliver(cHeld[liDone].mBytes, cHeld[liDone].mbDamaged, apOut);
        ++liDone;
    }
    cHeld.erase(cHeld.begin(), cHeld.begin() + long(liDone));
}

void FaultyWire::Flush(std::vector<Bytes>* apOut)
{
    Release(UINT64_MAX, apOut);
}

void FaultyWire::Deliver(const Bytes& aDatagram, bool abDamaged, std::vector<Bytes>* apOut)
{
    apOut->push_back(aDatagram);
    if (!HeaderIsGood(aDatagram))
        return;
    const uint16_t lwPseq = PseqOf(aDatagram);
    auto lKnown = cFcount.find(lwPseq);
    if (lKnown == cFcount.end())
        return;
    FragmentFate& lFate = cFates[{lwPseq, FindexOf(aDatagram)}];
    lFate.fcount = lKnown->second;
    if (lFate.firstGood != 0)
        return;
    lFate.firstGood = abDamaged ? 2 : 1;
}

std::vector<Bytes> FaultyWire::Carry(const std::vector<Bytes>& aDatagrams)
{
    std::vector<Bytes> lOut;
    for (const Bytes& lDatagram : aDatagrams)
        Push(lDatagram, &lOut);
    Flush(&lOut);
    return lOut;
}

uint32_t FaultyWire::Fragments(uint16_t awPseq) const
{
    auto lKnown = cFcount.find(awPseq);
    return lKnown == cFcount.end() ? 0 : lKnown->second;
}

uint32_t FaultyWire::Missing(uint16_t awPseq) const
{
    const uint32_t liuCount = Fragments(awPseq);
    uint32_t liuMissing = 0;
    for (uint32_t j = 0; j < liuCount; ++j) {
        auto lFate = cFates.find({awPseq, j});
        if (lFate == cFates.end() || lFate->second.firstGood != 1)
            ++liuMissing;
    }
    return liuMissing;
}

bool FaultyWire::Damaged(uint16_t awPseq) const
{
    const uint32_t liuCount = Fragments(awPseq);
    for (uint32_t j = 0; j < liuCount; ++j) {
        auto lFate = cFates.find({awPseq, j});
        if (lFate != cFates.end() && lFate->second.firstGood == 2)
            return true;
    }
    return false;
}

} // namespace faulttest
