#include "networking/layers/FECProcessor.h"

#include "networking/wire/Packet.h"
#include "networking/layers/ReedSolomonCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

// The protected image as a sender builds it, cut into f interleaved
// fragments of s bytes and concatenated in Findex order.
struct Protected {
    uint32_t k = 0; // AF bytes per row (RSk)
    uint32_t p = 0; // zeros in the last row (RSz)
    uint32_t rows = 0;
    uint32_t f = 0; // fragments
    uint32_t s = 0; // fragment payload length
    std::vector<uint8_t> payloads;
};

Protected Interleave(const std::vector<uint8_t>& af, uint32_t k, uint32_t rows, uint32_t f, uint32_t s)
{
    ReedSolomonCodecPtr codec(CreateReedSolomon(8, 0x11D, 1, 1, 48, 0));
    Protected out;
    out.k = k;
    out.rows = rows;
    out.p = k * rows - static_cast<uint32_t>(af.size());
    out.f = f;
    out.s = s;
    const uint32_t r = k + 48;
    std::vector<uint8_t> image(static_cast<size_t>(s) * f, 0);
    for (uint32_t i = 0; i < rows; ++i) {
        uint8_t block[255] = {};
        for (uint32_t b = 0; b < k; ++b) {
            const size_t from = static_cast<size_t>(i) * k + b;
            block[b] = from < af.size() ? af[from] : 0;
        }
        EncodeReedSolomon(codec.get(), block, block + 207);
        std::copy_n(block, k, image.begin() + static_cast<long>(i * r));
        std::copy_n(block + 207, 48, image.begin() + static_cast<long>(i * r + k));
    }
    out.payloads.resize(image.size());
    for (uint32_t j = 0; j < f; ++j) {
        for (uint32_t b = 0; b < s; ++b)
            out.payloads[static_cast<size_t>(j) * s + b] = image[j + static_cast<size_t>(b) * f];
    }
    return out;
}

// Sizes the way the sending layer does for a packet of L bytes over a
// transport with room M - H per fragment, protecting against E + 1 losses.
Protected Protect(const std::vector<uint8_t>& af, uint32_t E, uint32_t room = 1472 - 16)
{
    const uint32_t L = static_cast<uint32_t>(af.size());
    const uint32_t rows = (L + 206) / 207;
    const uint32_t k = (L + rows - 1) / rows;
    const uint32_t S = std::min(48 / (E + 1) * rows, room);
    const uint32_t N = (k + 48) * rows;
    const uint32_t f = (N + S - 1) / S;
    const uint32_t s = (N + f - 1) / f;
    return Interleave(af, k, rows, f, s);
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

// The payloads as the receiving layer hands them over: filler in place of
// the given-up fragments.
std::unique_ptr<Packet> Received(const Protected& pr, const std::vector<uint32_t>& givenUp, uint32_t extra = 0)
{
    auto packet = std::make_unique<Packet>(static_cast<uint32_t>(pr.payloads.size()) + extra);
    std::vector<uint8_t> bytes = pr.payloads;
    for (uint32_t j : givenUp)
        std::fill_n(bytes.begin() + static_cast<long>(j * pr.s), pr.s, 0xA5);
    bytes.resize(bytes.size() + extra, 0x5A);
    EXPECT_EQ(packet->Append(static_cast<uint32_t>(bytes.size()), bytes.data()), SUCCESSFUL);
    return packet;
}

std::vector<uint8_t> Contents(const Packet& packet)
{
    return std::vector<uint8_t>(packet.View().Data(), packet.View().Data() + packet.GetSize());
}

bool Decode(FECProcessor& fec, const Protected& pr, Packet& packet, const std::vector<uint32_t>& givenUp)
{
    fec.cidwRSk = pr.k;
    fec.cidwRSz = pr.p;
    return fec.Decode(&packet, static_cast<int32_t>(pr.f), givenUp.data(), static_cast<int32_t>(givenUp.size())) ==
           SUCCESSFUL;
}

} // namespace

TEST(FECProcessorTest, StartsWithTheCodeOfThePftLayer)
{
    FECProcessor fec;
    EXPECT_EQ(fec.cidwRSk, 207u);
    EXPECT_EQ(fec.cidwRSz, 0u);
    EXPECT_EQ(fec.cidwDataLength, 207u);
    EXPECT_EQ(fec.cidwParityLength, 48u);
    // The codec is the process's shared one, taken only when a row has to
    // be decoded.
    EXPECT_EQ(fec.cpcRSDecoder, nullptr);
    const ReedSolomonCodec* codec = FECProcessor::PftCodec();
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->rootCount, 48);
    EXPECT_EQ(codec->firstRoot, 1);
    EXPECT_EQ(FECProcessor::PftCodec(), codec);
}

TEST(FECProcessorTest, ThousandBytesInElevenFragments)
{
    std::mt19937 rng(1000);
    const auto af = RandomBytes(rng, 1000);
    const Protected pr = Protect(af, 1);
    ASSERT_EQ(pr.rows, 5u);
    ASSERT_EQ(pr.k, 200u);
    ASSERT_EQ(pr.p, 0u);
    ASSERT_EQ(pr.f, 11u);
    ASSERT_EQ(pr.s, 113u);

    struct Case {
        std::vector<uint32_t> givenUp;
        bool restored;
    };
    const Case cases[] = {
        {{}, true},     {{4}, true},      {{0}, true},        {{10}, true},
        {{3, 7}, true}, {{0, 10}, true},  {{2, 5, 8}, false}, {{0, 1, 2, 3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.givenUp.size() << " given up, first "
                                        << (c.givenUp.empty() ? -1 : static_cast<int>(c.givenUp[0])));
        FECProcessor fec;
        auto packet = Received(pr, c.givenUp);
        const bool result = Decode(fec, pr, *packet, c.givenUp);
        EXPECT_EQ(result, c.restored);
        if (c.restored) {
            EXPECT_EQ(Contents(*packet), af);
        }
    }
}

// For every strength, losing up to E + 1 fragments anywhere is restored.
TEST(FECProcessorTest, RandomLossesWithinTheStrengthAreRestored)
{
    std::mt19937 rng(77);
    for (uint32_t E = 1; E <= 7; ++E) {
        for (size_t L : {1u, 13u, 100u, 206u, 207u, 208u, 209u, 1000u, 1458u, 3600u, 8000u, 10000u}) {
            const auto af = RandomBytes(rng, L);
            const Protected pr = Protect(af, E);
            for (int trial = 0; trial < 3; ++trial) {
                std::vector<uint32_t> all(pr.f);
                std::iota(all.begin(), all.end(), 0u);
                std::shuffle(all.begin(), all.end(), rng);
                const uint32_t lost = 1 + static_cast<uint32_t>(rng() % (E + 1));
                std::vector<uint32_t> givenUp(all.begin(), all.begin() + lost);
                std::sort(givenUp.begin(), givenUp.end());
                SCOPED_TRACE(testing::Message() << "E " << E << " L " << L << " lost " << lost);

                FECProcessor fec;
                auto packet = Received(pr, givenUp);
                ASSERT_TRUE(Decode(fec, pr, *packet, givenUp));
                ASSERT_EQ(Contents(*packet), af);
            }
        }
    }
}

TEST(FECProcessorTest, LastRowZerosAreCutOff)
{
    std::mt19937 rng(209);
    struct Case {
        size_t L;
        uint32_t k, p;
    };
    const Case cases[] = {{209, 105, 1}, {208, 104, 0}, {1, 1, 0}, {10000, 205, 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.L);
        const auto af = RandomBytes(rng, c.L);
        const Protected pr = Protect(af, 1);
        EXPECT_EQ(pr.k, c.k);
        EXPECT_EQ(pr.p, c.p);
        for (const std::vector<uint32_t>& givenUp : {std::vector<uint32_t>{}, std::vector<uint32_t>{1}}) {
            FECProcessor fec;
            auto packet = Received(pr, givenUp);
            ASSERT_TRUE(Decode(fec, pr, *packet, givenUp));
            EXPECT_EQ(Contents(*packet), af);
        }
    }
}

TEST(FECProcessorTest, ImageThatFillsItsRowsExactly)
{
    // One row of 248 bytes in 8 fragments of 31: nothing after the rows.
    std::mt19937 rng(8);
    const auto af = RandomBytes(rng, 200);
    const Protected pr = Interleave(af, 200, 1, 8, 31);
    ASSERT_EQ(pr.payloads.size(), 248u);
    for (const std::vector<uint32_t>& givenUp : {std::vector<uint32_t>{}, std::vector<uint32_t>{6}}) {
        FECProcessor fec;
        auto packet = Received(pr, givenUp);
        ASSERT_TRUE(Decode(fec, pr, *packet, givenUp));
        EXPECT_EQ(Contents(*packet), af);
    }
}

TEST(FECProcessorTest, WithoutGivenUpFragmentsNothingIsCorrected)
{
    std::mt19937 rng(3);
    const auto af = RandomBytes(rng, 1000);
    const Protected pr = Protect(af, 1);
    auto packet = Received(pr, {});
    // Payload byte 1 of fragment 0 is image byte 11: row 0, data byte 11.
    packet->WritableBytes()[1] ^= 0xFF;
    FECProcessor fec;
    ASSERT_TRUE(Decode(fec, pr, *packet, {}));
    auto expected = af;
    expected[11] ^= 0xFF;
    EXPECT_EQ(Contents(*packet), expected);
}

TEST(FECProcessorTest, UndecodableInputLeavesThePacketUnchanged)
{
    std::mt19937 rng(4);
    const auto af = RandomBytes(rng, 1000);
    const Protected pr = Protect(af, 1);

    struct Case {
        const char* what;
        uint32_t k, z;
        int32_t fragments;
        std::vector<uint32_t> givenUp;
        uint32_t extra; // bytes appended after the payloads
    };
    const Case cases[] = {
        {"size not a multiple of the fragment count", 200, 0, 11, {4}, 1},
        {"RSk 0", 0, 0, 11, {4}, 0},
        {"RSk past the data length", 208, 0, 11, {4}, 0},
        {"RSz as large as the data", 200, 1000, 11, {4}, 0},
        {"RSz larger than the data", 200, 1001, 11, {}, 0},
        {"given-up list out of order", 200, 0, 11, {7, 3}, 0},
        {"given-up fragment listed twice", 200, 0, 11, {4, 4}, 0},
        {"given-up fragment that does not exist", 200, 0, 11, {4, 11}, 0},
        {"no fragments", 200, 0, 0, {}, 0},
        {"negative fragment count", 200, 0, -11, {}, 0},
    };
    for (const auto& c : cases) {
        FECProcessor fec;
        auto packet = Received(pr, {}, c.extra);
        const auto before = Contents(*packet);
        fec.cidwRSk = c.k;
        fec.cidwRSz = c.z;
        EXPECT_EQ(fec.Decode(packet.get(), c.fragments, c.givenUp.data(), static_cast<int32_t>(c.givenUp.size())),
                  FAILED)
            << c.what;
        EXPECT_EQ(Contents(*packet), before) << c.what;
    }
    FECProcessor fec;
    EXPECT_EQ(fec.Decode(nullptr, 11, nullptr, 0), FAILED);
    auto packet = Received(pr, {});
    EXPECT_EQ(fec.Decode(packet.get(), 11, nullptr, 2), FAILED);
    EXPECT_EQ(fec.Decode(packet.get(), 11, nullptr, -1), FAILED);
}
