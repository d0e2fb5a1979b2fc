// RS(255,207) throughput on one core, in bytes of data (207 per word), and
// the receive-side FEC decode of a whole 3600-byte AF packet.
#include "networking/layers/FECProcessor.h"
#include "networking/wire/Packet.h"
#include "networking/layers/ReedSolomonCodec.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int kDataLength = 207;
constexpr int kParityLength = 48;
constexpr int kWordLength = kDataLength + kParityLength;
constexpr int kWords = 64; // a working set that a real packet burst touches

struct Words {
    std::vector<uint8_t> sent;     // kWords code words
    std::vector<uint8_t> received; // the same with the erased symbols destroyed
    std::vector<std::vector<int>> erasures;
};

Words MakeWords(const ReedSolomonCodec* codec, int erasureCount)
{
    std::mt19937 rng(1234);
    Words w;
    w.sent.resize(static_cast<size_t>(kWords) * kWordLength);
    for (int i = 0; i < kWords; ++i) {
        uint8_t* word = w.sent.data() + static_cast<size_t>(i) * kWordLength;
        for (int j = 0; j < kDataLength; ++j)
            word[j] = static_cast<uint8_t>(rng());
        EncodeReedSolomon(codec, word, word + kDataLength);
    }
    w.received = w.sent;
    for (int i = 0; i < kWords; ++i) {
        std::vector<int> all(kWordLength);
        std::iota(all.begin(), all.end(), 0);
        std::shuffle(all.begin(), all.end(), rng);
        all.resize(static_cast<size_t>(erasureCount));
        std::sort(all.begin(), all.end());
        for (int p : all)
            w.received[static_cast<size_t>(i) * kWordLength + static_cast<size_t>(p)] ^= 0xA5;
        w.erasures.push_back(all);
    }
    return w;
}

void BM_Encode(benchmark::State& state)
{
    ReedSolomonCodecPtr codec(CreateReedSolomon(8, 0x11D, 1, 1, 48, 0));
    Words w = MakeWords(codec.get(), 0);
    uint8_t parity[kParityLength];
    int i = 0;
    for (auto _ : state) {
        EncodeReedSolomon(codec.get(), w.sent.data() + static_cast<size_t>(i) * kWordLength, parity);
        benchmark::DoNotOptimize(parity);
        benchmark::ClobberMemory();
        i = (i + 1) % kWords;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataLength);
}
BENCHMARK(BM_Encode);

void BM_DecodeErasures(benchmark::State& state)
{
    const int erasureCount = static_cast<int>(state.range(0));
    ReedSolomonCodecPtr codec(CreateReedSolomon(8, 0x11D, 1, 1, 48, 0));
    Words w = MakeWords(codec.get(), erasureCount);
    std::vector<uint8_t> word(kWordLength);
    std::vector<int> list(kParityLength);
    int i = 0;
    int failures = 0;
    for (auto _ : state) {
        // Restoring the damaged word is part of the loop; it costs a copy of
        // 255 bytes against a decode of microseconds.
        std::copy_n(w.received.data() + static_cast<size_t>(i) * kWordLength, kWordLength, word.data());
        std::copy(w.erasures[static_cast<size_t>(i)].begin(), w.erasures[static_cast<size_t>(i)].end(), list.begin());
        int result = DecodeReedSolomon(codec.get(), word.data(), list.data(), erasureCount);
        if (result != erasureCount)
            ++failures;
        benchmark::DoNotOptimize(word.data());
        i = (i + 1) % kWords;
    }
    if (failures != 0)
        state.SkipWithError("a decode failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataLength);
}
BENCHMARK(BM_DecodeErasures)->Arg(24)->Arg(48);

// A 3600-byte AF packet protected against two losses (c = 18, k = 200,
// f = 11, s = 406) with two fragments given up, decoded in place.
void BM_FecDecode3600(benchmark::State& state)
{
    constexpr uint32_t L = 3600, rows = 18, k = 200, f = 11, s = 406, r = k + kParityLength;
    ReedSolomonCodecPtr codec(CreateReedSolomon(8, 0x11D, 1, 1, 48, 0));
    std::mt19937 rng(3600);
    std::vector<uint8_t> image(static_cast<size_t>(f) * s, 0);
    for (uint32_t i = 0; i < rows; ++i) {
        uint8_t block[kWordLength] = {};
        for (uint32_t b = 0; b < k; ++b)
            block[b] = static_cast<uint8_t>(rng());
        EncodeReedSolomon(codec.get(), block, block + kDataLength);
        std::copy_n(block, k, image.begin() + i * r);
        std::copy_n(block + kDataLength, kParityLength, image.begin() + i * r + k);
    }
    std::vector<uint8_t> received(image.size());
    for (uint32_t j = 0; j < f; ++j) {
        for (uint32_t b = 0; b < s; ++b)
            received[j * s + b] = (j == 3 || j == 8) ? 0xA5 : image[j + b * f];
    }
    const uint32_t givenUp[2] = {3, 8};
    FECProcessor fec;
    Packet packet(static_cast<uint32_t>(received.size()));
    int failures = 0;
    for (auto _ : state) {
        static_cast<void>(packet.Replace(static_cast<uint32_t>(received.size()), received.data()));
        fec.cidwRSk = k;
        fec.cidwRSz = 0;
        if (fec.Decode(&packet, f, givenUp, 2) != SUCCESSFUL || packet.GetSize() != L)
            ++failures;
        benchmark::DoNotOptimize(packet.View().Data());
    }
    if (failures != 0)
        state.SkipWithError("a decode failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * L);
}
BENCHMARK(BM_FecDecode3600);

} // namespace

BENCHMARK_MAIN();
