#include "networking/layers/PFTSingletons.h"

#include "networking/wire/PFTPacket.h"
#include "networking/wire/StatusCodes.h"
#include "support/PftFragments.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using pfttest::Bytes;

namespace {

// A parsed fragment of a packet of two without FEC, AF packet of aiuTotal
// bytes: fragment 0 carries 1000 of them.
std::unique_ptr<PFTPacket> Piece(uint16_t awPseq, uint32_t aiuFindex, uint32_t aiuTotal = 1500)
{
    const Bytes lAf = pfttest::AfPacketOfSize(aiuTotal, awPseq, awPseq);
    pfttest::FragmentFields lFields;
    lFields.pseq = awPseq;
    lFields.fcount = 2;
    lFields.findex = aiuFindex;
    const Bytes lPayload = aiuFindex == 0 ? Bytes(lAf.begin(), lAf.begin() + 1000) : Bytes(lAf.begin() + 1000, lAf.end());
    const Bytes lWire = pfttest::Fragment(lFields, lPayload);
    auto lpPacket = std::make_unique<PFTPacket>(uint32_t(lWire.size()));
    EXPECT_EQ(lpPacket->Append(uint32_t(lWire.size()), lWire.data()), SUCCESSFUL);
    EXPECT_EQ(lpPacket->Parse(), SUCCESSFUL);
    return lpPacket;
}

void Keep(PFTSingletons& aStore, const PFTPacket& aFragment, uint64_t aiuNowMs)
{
    PFTSingletons::Fragment lFragment;
    lFragment.mSignature = PFTPacketSignature::Of(aFragment);
    ASSERT_TRUE(lFragment.mSignature.Learn(aFragment));
    lFragment.miuFindex = aFragment.GetFindex();
    lFragment.miuAtMs = aiuNowMs;
    lFragment.mpBytes = aFragment.PayloadView().Data();
    lFragment.miuLength = aFragment.GetPlen();
    aStore.Keep(lFragment, aiuNowMs);
}

} // namespace

TEST(PFTSingletonsTest, AFragmentKeptIsFoundOnceByTheOtherFragmentOfItsPacket)
{
    PFTSingletons lStore;
    const auto lpFirst = Piece(9, 0);
    Keep(lStore, *lpFirst, 100);
    PFTSingletons::Fragment lFound;
    // The same Pseq, but a last fragment the first one's AF length rules out.
    EXPECT_FALSE(lStore.Take(*Piece(9, 1, 1600), 120, &lFound));
    EXPECT_FALSE(lStore.Take(*Piece(10, 1), 120, &lFound));
    EXPECT_FALSE(lStore.Take(*Piece(9, 0), 120, &lFound)) << "the same fragment again";
    ASSERT_TRUE(lStore.Take(*Piece(9, 1), 120, &lFound));
    EXPECT_EQ(lFound.miuFindex, 0u);
    EXPECT_EQ(lFound.miuAtMs, 100u);
    ASSERT_EQ(lFound.miuLength, 1000u);
    EXPECT_TRUE(std::equal(lFound.mpBytes, lFound.mpBytes + 1000, lpFirst->PayloadView().Data()));
    EXPECT_FALSE(lStore.Take(*Piece(9, 1), 121, &lFound)) << "taken already";
}

// Memory follows what a flood puts here within MEMORY_MS, up to the bound;
// a fragment is found for as long as the bytes since fit.
TEST(PFTSingletonsTest, MemoryGrowsWithTheFloodUpToItsBound)
{
    const struct {
        const char* mName;
        uint32_t miuPerMs;   // fragments of 1000 bytes kept a millisecond
        uint32_t miuMaxChunks;
        uint32_t miuFoundAfterMs; // the fragment of interest is still found this long after
    } kCases[] = {
        {"a trickle", 1, 2, 400},
        {"a flood", 20, PFTSingletons::CHUNKS, 400},
        {"a heavy flood", 200, PFTSingletons::CHUNKS, 60},
    };
    for (const auto& lCase : kCases) {
        SCOPED_TRACE(lCase.mName);
        PFTSingletons lStore;
        std::vector<std::unique_ptr<PFTPacket>> lJunk;
        for (uint16_t i = 0; i < 4096; ++i)
            lJunk.push_back(Piece(uint16_t(20000 + i), 0));
        uint64_t liuMs = 1000;
        size_t liuNext = 0;
        auto lFlood = [&](uint64_t aiuUntilMs) {
            for (; liuMs < aiuUntilMs; ++liuMs)
                for (uint32_t n = 0; n < lCase.miuPerMs; ++n)
                    Keep(lStore, *lJunk[liuNext++ % lJunk.size()], liuMs);
        };
        lFlood(2000);
        const auto lpFirst = Piece(7, 0);
        Keep(lStore, *lpFirst, liuMs);
        lFlood(liuMs + lCase.miuFoundAfterMs);
        PFTSingletons::Fragment lFound;
        EXPECT_TRUE(lStore.Take(*Piece(7, 1), liuMs, &lFound));
        EXPECT_LE(lStore.Chunks(), lCase.miuMaxChunks);
        // Past MEMORY_MS nothing is found, however little came since.
        Keep(lStore, *lpFirst, liuMs);
        liuMs += PFTSingletons::MEMORY_MS + 1;
        EXPECT_FALSE(lStore.Take(*Piece(7, 1), liuMs, &lFound));
    }
}
