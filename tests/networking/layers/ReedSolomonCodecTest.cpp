#include "networking/layers/ReedSolomonCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace {

// Field arithmetic written out bit by bit, independent of the codec's tables.
uint8_t SlowMultiply(uint8_t a, uint8_t b, int polynomial = 0x11D)
{
    unsigned result = 0;
    unsigned x = a;
    for (int bit = 0; bit < 8; ++bit) {
        if (b & (1u << bit))
            result ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= static_cast<unsigned>(polynomial);
    }
    return static_cast<uint8_t>(result);
}

uint8_t SlowPower(uint8_t a, int exponent)
{
    uint8_t result = 1;
    for (int i = 0; i < exponent; ++i)
        result = SlowMultiply(result, a);
    return result;
}

// The word as a polynomial (symbol 0 highest) evaluated at x.
uint8_t Evaluate(const std::vector<uint8_t>& word, uint8_t x)
{
    uint8_t value = 0;
    for (uint8_t symbol : word)
        value = SlowMultiply(value, x) ^ symbol;
    return value;
}

ReedSolomonCodecPtr MakePftCodec()
{
    return ReedSolomonCodecPtr(CreateReedSolomon(8, 0x11D, 1, 1, 48, 0));
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

// Data then parity, as a full code word of the given codec.
std::vector<uint8_t> Encode(const ReedSolomonCodec* codec, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> word(data);
    word.resize(data.size() + static_cast<size_t>(codec->rootCount));
    EncodeReedSolomon(codec, data.data(), word.data() + data.size());
    return word;
}

// count distinct positions in [low, high).
std::vector<int> DistinctPositions(std::mt19937& rng, int count, int low, int high)
{
    std::vector<int> all(static_cast<size_t>(high - low));
    std::iota(all.begin(), all.end(), low);
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(static_cast<size_t>(count));
    return all;
}

uint8_t NonZero(std::mt19937& rng)
{
    return static_cast<uint8_t>(1 + rng() % 255);
}

} // namespace

TEST(ReedSolomonCodecTest, BuildsTheFieldAndAGeneratorWithTheWantedRoots)
{
    auto codec = MakePftCodec();
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->blockLength, 255);
    EXPECT_EQ(codec->rootStepInverse, 1);
    EXPECT_EQ(codec->logTable[0], 255);
    EXPECT_EQ(codec->expTable[255], 0);
    for (int i = 0; i < 255; ++i) {
        ASSERT_EQ(codec->expTable[i], SlowPower(2, i)) << i;
        ASSERT_EQ(codec->logTable[codec->expTable[i]], i) << i;
    }

    // g(x) from its logarithms, coefficient of x^i at place i.
    std::vector<uint8_t> g(49);
    for (int i = 0; i <= 48; ++i)
        g[static_cast<size_t>(i)] = codec->generator[i] == 255 ? 0 : codec->expTable[codec->generator[i]];
    EXPECT_EQ(g[48], 1);
    std::vector<uint8_t> highestFirst(g.rbegin(), g.rend());
    for (int r = 1; r <= 48; ++r)
        EXPECT_EQ(Evaluate(highestFirst, SlowPower(2, r)), 0) << "root alpha^" << r;
    EXPECT_NE(Evaluate(highestFirst, SlowPower(2, 49)), 0);
    EXPECT_NE(Evaluate(highestFirst, 1), 0);
}

TEST(ReedSolomonCodecTest, RefusesParametersOutOfRange)
{
    struct Case {
        const char* what;
        int symbolSize, polynomial, firstRoot, rootStep, rootCount, shortening;
    };
    const Case cases[] = {
        {"symbol size 9", 9, 0x211, 1, 1, 48, 0},
        {"symbol size -1", -1, 0x11D, 1, 1, 48, 0},
        {"symbol size 0", 0, 0x1, 0, 1, 0, 0},
        {"first root 256", 8, 0x11D, 256, 1, 48, 0},
        {"first root -1", 8, 0x11D, -1, 1, 48, 0},
        {"root step 0", 8, 0x11D, 1, 0, 48, 0},
        {"root step 256", 8, 0x11D, 1, 256, 48, 0},
        {"root count 256", 8, 0x11D, 1, 1, 256, 0},
        {"root count -1", 8, 0x11D, 1, 1, -1, 0},
        {"shortening leaves no data", 8, 0x11D, 1, 1, 48, 207},
        {"negative shortening", 8, 0x11D, 1, 1, 48, -1},
        {"irreducible but not primitive", 8, 0x11B, 1, 1, 48, 0},
        {"reducible polynomial", 8, 0x100, 1, 1, 48, 0},
        {"root step sharing a factor with 255", 8, 0x11D, 1, 3, 48, 0},
    };
    for (const auto& c : cases) {
        ReedSolomonCodec* codec = CreateReedSolomon(c.symbolSize, c.polynomial, c.firstRoot, c.rootStep,
                                                    c.rootCount, c.shortening);
        EXPECT_EQ(codec, nullptr) << c.what;
        ReleaseReedSolomon(codec);
    }
    ReedSolomonCodec* largestShortening = CreateReedSolomon(8, 0x11D, 1, 1, 48, 206);
    EXPECT_NE(largestShortening, nullptr);
    ReleaseReedSolomon(largestShortening);
}

TEST(ReedSolomonCodecTest, ZeroDataGivesZeroParity)
{
    auto codec = MakePftCodec();
    ASSERT_NE(codec, nullptr);
    std::vector<uint8_t> data(207, 0);
    std::vector<uint8_t> parity(48, 0xEE);
    EncodeReedSolomon(codec.get(), data.data(), parity.data());
    EXPECT_EQ(parity, std::vector<uint8_t>(48, 0));
}

TEST(ReedSolomonCodecTest, EncodedWordsVanishAtEveryRoot)
{
    auto codec = MakePftCodec();
    ASSERT_NE(codec, nullptr);
    std::mt19937 rng(11);
    std::vector<std::vector<uint8_t>> inputs = {std::vector<uint8_t>(207, 0xFF), RandomBytes(rng, 207),
                                                RandomBytes(rng, 207)};
    inputs.push_back(std::vector<uint8_t>(207, 0));
    inputs.back()[206] = 1; // parity of x^48 alone: the remainder of g
    for (const auto& data : inputs) {
        auto word = Encode(codec.get(), data);
        for (int r = 1; r <= 48; ++r)
            ASSERT_EQ(Evaluate(word, SlowPower(2, r)), 0) << "root alpha^" << r;
    }
}

TEST(ReedSolomonCodecTest, CodeWordDecodesToZeroWhateverErasuresArePassed)
{
    auto codec = MakePftCodec();
    ASSERT_NE(codec, nullptr);
    std::mt19937 rng(5);
    const auto word = Encode(codec.get(), RandomBytes(rng, 207));
    for (int erasures : {0, 1, 48}) {
        auto copy = word;
        auto positions = DistinctPositions(rng, erasures, 0, 255);
        EXPECT_EQ(DecodeReedSolomon(codec.get(), copy.data(), positions.data(), erasures), 0) << erasures;
        EXPECT_EQ(copy, word);
    }
    auto zero = std::vector<uint8_t>(255, 0);
    EXPECT_EQ(DecodeReedSolomon(codec.get(), zero.data(), nullptr, 0), 0);
}

TEST(ReedSolomonCodecTest, CorrectsErasuresAndErrorsWithinTheCodeStrength)
{
    auto codec = MakePftCodec();
    ASSERT_NE(codec, nullptr);
    struct Case {
        int erasures, errors;
    };
    const Case cases[] = {{48, 0}, {47, 0}, {24, 0}, {1, 0},  {0, 1},  {0, 24}, {46, 1},
                          {40, 4}, {30, 9}, {20, 14}, {2, 23}, {1, 23}, {10, 19}};
    std::mt19937 rng(2024);
    for (const auto& c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message() << c.erasures << " erasures, " << c.errors << " errors, trial "
                                            << trial);
            const auto sent = Encode(codec.get(), RandomBytes(rng, 207));
            auto received = sent;
            auto places = DistinctPositions(rng, c.erasures + c.errors, 0, 255);
            std::vector<int> erasures(places.begin(), places.begin() + c.erasures);
            // Erased symbols get any value, right ones included; errors always
            // differ from what was sent.
            for (int p : erasures)
                received[static_cast<size_t>(p)] = static_cast<uint8_t>(rng());
            for (size_t i = static_cast<size_t>(c.erasures); i < places.size(); ++i)
                received[static_cast<size_t>(places[i])] ^= NonZero(rng);

            std::vector<int> list(erasures);
            list.resize(48, -7);
            int result = DecodeReedSolomon(codec.get(), received.data(), list.data(), c.erasures, 48);
            ASSERT_EQ(result, c.erasures + c.errors);
            ASSERT_EQ(received, sent);
            std::set<int> located(list.begin(), list.begin() + result);
            ASSERT_EQ(located, std::set<int>(places.begin(), places.end()));
        }
    }
}

TEST(ReedSolomonCodecTest, ErasedSymbolsThatWereRightStillCount)
{
    auto codec = MakePftCodec();
    ASSERT_NE(codec, nullptr);
    std::mt19937 rng(77);
    const auto sent = Encode(codec.get(), RandomBytes(rng, 207));
    auto received = sent;
    received[10] ^= 0x5A;
    std::vector<int> erasures = {10, 100, 250};
    EXPECT_EQ(DecodeReedSolomon(codec.get(), received.data(), erasures.data(), 3), 3);
    EXPECT_EQ(received, sent);
    EXPECT_EQ(erasures, (std::vector<int>{10, 100, 250}));
}

TEST(ReedSolomonCodecTest, LocationsNeverOverrunTheErasureList)
{
    auto codec = MakePftCodec();
    ASSERT_NE(codec, nullptr);
    std::mt19937 rng(8);
    const auto sent = Encode(codec.get(), RandomBytes(rng, 207));
    auto received = sent;
    for (int p : {3, 60, 200})
        received[static_cast<size_t>(p)] ^= 0x11;
    for (int p : {1, 90})
        received[static_cast<size_t>(p)] ^= 0x80;
    // Three erasures and two errors: five locations, room for three.
    std::vector<int> list = {200, 60, 3, -1, -1};
    EXPECT_EQ(DecodeReedSolomon(codec.get(), received.data(), list.data(), 3), 5);
    EXPECT_EQ(received, sent);
    EXPECT_EQ(list, (std::vector<int>{1, 3, 60, -1, -1}));
}

TEST(ReedSolomonCodecTest, RefusedDecodesLeaveTheWordUntouched)
{
    auto codec = MakePftCodec();
    ASSERT_NE(codec, nullptr);
    std::mt19937 rng(49);
    const auto sent = Encode(codec.get(), RandomBytes(rng, 207));

    struct Case {
        const char* what;
        std::vector<int> erasures;
    };
    std::vector<Case> cases = {
        {"49 erasures", DistinctPositions(rng, 49, 0, 255)},
        {"position 255", {4, 255}},
        {"negative position", {-1}},
    };
    for (const auto& c : cases) {
        for (bool damaged : {false, true}) {
            auto received = sent;
            if (damaged) {
                for (int p : c.erasures) {
                    if (p >= 0 && p < 255)
                        received[static_cast<size_t>(p)] ^= 0x33;
                }
            }
            const auto before = received;
            auto list = c.erasures;
            EXPECT_EQ(DecodeReedSolomon(codec.get(), received.data(), list.data(), static_cast<int>(list.size())),
                      -1)
                << c.what << (damaged ? ", damaged" : ", code word");
            EXPECT_EQ(received, before) << c.what;
            EXPECT_EQ(list, c.erasures) << c.what;
        }
    }
    auto received = sent;
    received[0] ^= 1;
    EXPECT_EQ(DecodeReedSolomon(codec.get(), received.data(), nullptr, 2), -1);
    EXPECT_EQ(DecodeReedSolomon(nullptr, received.data(), nullptr, 0), -1);
}

TEST(ReedSolomonCodecTest, PastTheCodeStrengthNeverHandsBackANonCodeWord)
{
    auto codec = MakePftCodec();
    ASSERT_NE(codec, nullptr);
    std::mt19937 rng(25);
    int refused = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const auto sent = Encode(codec.get(), RandomBytes(rng, 207));
        auto received = sent;
        // 25 errors, or 40 erasures with 5 errors: one past the strength.
        const bool mixed = trial % 2 == 1;
        const int erasures = mixed ? 40 : 0;
        const int errors = mixed ? 5 : 25;
        auto places = DistinctPositions(rng, erasures + errors, 0, 255);
        for (int p : places)
            received[static_cast<size_t>(p)] ^= NonZero(rng);
        const auto before = received;
        std::vector<int> list(places.begin(), places.begin() + erasures);
        list.resize(48);
        int result = DecodeReedSolomon(codec.get(), received.data(), list.data(), erasures, 48);
        if (result < 0) {
            ++refused;
            ASSERT_EQ(received, before) << trial;
        } else {
            for (int r = 1; r <= 48; ++r)
                ASSERT_EQ(Evaluate(received, SlowPower(2, r)), 0) << trial;
        }
    }
    // Nearly all such patterns are detected as uncorrectable.
    EXPECT_GT(refused, 150);
}

// A small code miscorrects often: random words with a few erasures are the
// cases where the classic decoder returns words that are no code words.
TEST(ReedSolomonCodecTest, RandomWordsOfASmallCodeAreCodeWordsOrRefused)
{
    ReedSolomonCodecPtr codec(CreateReedSolomon(4, 0x13, 1, 1, 6, 0));
    ASSERT_NE(codec, nullptr);
    std::mt19937 rng(1);
    int accepted = 0;
    for (int erasures = 0; erasures <= 4; ++erasures) {
        for (int trial = 0; trial < 1000; ++trial) {
            std::vector<uint8_t> word(15);
            for (auto& w : word)
                w = static_cast<uint8_t>(rng() & 15);
            const auto before = word;
            auto list = DistinctPositions(rng, erasures, 0, 15);
            list.resize(7);
            int result = DecodeReedSolomon(codec.get(), word.data(), list.data(), erasures, 7);
            if (result < 0) {
                ASSERT_EQ(word, before);
                continue;
            }
            ++accepted;
            std::vector<uint8_t> parity(6);
            EncodeReedSolomon(codec.get(), word.data(), parity.data());
            ASSERT_TRUE(std::equal(parity.begin(), parity.end(), word.begin() + 9))
                << erasures << " erasures, trial " << trial << ", result " << result;
        }
    }
    EXPECT_GT(accepted, 500);
}

TEST(ReedSolomonCodecTest, ForneyRefusesAZeroDenominator)
{
    auto codec = MakePftCodec();
    ASSERT_NE(codec, nullptr);
    // (1 + X x)^2 = 1 + X^2 x^2 has a repeated root and a derivative that
    // vanishes everywhere.
    const uint8_t x = codec->expTable[10];
    const uint8_t lambda[3] = {1, 0, SlowMultiply(x, x)};
    const uint8_t omega[2] = {0x37, 0x42};
    const int root = 255 - 10;
    const int roots[2] = {root, root};
    const int locations[2] = {244, 244};
    std::vector<uint8_t> word(255, 0x99);
    EXPECT_EQ(reedsolomon_detail::ApplyForney(codec.get(), lambda, 2, omega, roots, locations, 2, word.data()), -1);
    EXPECT_EQ(word, std::vector<uint8_t>(255, 0x99));
}

// Other fields, first roots, root steps and shortening all round-trip, and
// erasure positions count from the start of the full word.
TEST(ReedSolomonCodecTest, OtherParameterSetsRoundTrip)
{
    struct Case {
        int symbolSize, polynomial, firstRoot, rootStep, rootCount, shortening;
    };
    const Case cases[] = {
        {8, 0x11D, 1, 1, 48, 100}, {8, 0x11D, 0, 1, 16, 0}, {8, 0x187, 112, 11, 32, 0},
        {8, 0x11D, 1, 1, 32, 222}, {8, 0x11D, 1, 1, 64, 0}, {8, 0x11D, 1, 1, 10, 0},
        {4, 0x13, 1, 1, 6, 0},     {4, 0x13, 0, 2, 4, 3},   {5, 0x25, 1, 1, 16, 0},
    };
    std::mt19937 rng(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "m " << c.symbolSize << " roots " << c.rootCount << " step "
                                        << c.rootStep << " shortening " << c.shortening);
        ReedSolomonCodecPtr codec(
            CreateReedSolomon(c.symbolSize, c.polynomial, c.firstRoot, c.rootStep, c.rootCount, c.shortening));
        ASSERT_NE(codec, nullptr);
        const int n = (1 << c.symbolSize) - 1;
        const int length = n - c.shortening;
        const int mask = n;
        for (int trial = 0; trial < 10; ++trial) {
            std::vector<uint8_t> data(static_cast<size_t>(length - c.rootCount));
            for (auto& d : data)
                d = static_cast<uint8_t>(rng() & static_cast<unsigned>(mask));
            const auto sent = Encode(codec.get(), data);
            auto received = sent;
            const int erasures = c.rootCount / 2;
            const int errors = (c.rootCount - erasures) / 2;
            auto places = DistinctPositions(rng, erasures + errors, 0, length);
            for (int p : places)
                received[static_cast<size_t>(p)] ^= static_cast<uint8_t>(1 + rng() % static_cast<unsigned>(mask));
            std::vector<int> list;
            for (int i = 0; i < erasures; ++i)
                list.push_back(places[static_cast<size_t>(i)] + c.shortening);
            list.resize(static_cast<size_t>(c.rootCount) + 1);
            int result =
                DecodeReedSolomon(codec.get(), received.data(), list.data(), erasures, c.rootCount + 1);
            ASSERT_EQ(result, erasures + errors);
            ASSERT_EQ(received, sent);
        }
    }
}

// Bytes with bits above a small field's symbol size are no symbols of it;
// they must still not lead the codec outside its tables (run under ASan).
TEST(ReedSolomonCodecTest, BytesWiderThanASmallFieldStayInsideTheTables)
{
    ReedSolomonCodecPtr codec(CreateReedSolomon(5, 0x25, 1, 1, 16, 0));
    ASSERT_NE(codec, nullptr);
    std::vector<uint8_t> data(15, 0xFF);
    std::vector<uint8_t> parity(16, 0);
    EncodeReedSolomon(codec.get(), data.data(), parity.data());
    for (uint8_t p : parity)
        EXPECT_LT(p, 32);
    std::vector<uint8_t> word(31, 0xE7);
    std::vector<int> erasures = {0, 5, 30};
    const int result = DecodeReedSolomon(codec.get(), word.data(), erasures.data(), 3);
    EXPECT_GE(result, -1);
}
