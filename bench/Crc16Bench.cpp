// CRC-16 over the lengths the stack checks: a PFT header, an AF packet of
// two fragments and one of a FEC unit. The engine against the one-table,
// byte-at-a-time loop it replaced (the anchor, written here), both on the
// same buffer; bytes per second are in the output.
#include "networking/wire/CRC16Engine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

class ByteTable {
public:
    ByteTable()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t liuR = i << 8;
            for (int liBit = 0; liBit < 8; ++liBit)
                liuR = (liuR & 0x8000) ? (liuR << 1) ^ 0x1021 : liuR << 1;
            cTable[i] = uint16_t(liuR);
        }
    }
    uint32_t Compute(const uint8_t* apBytes, size_t aiLength) const
    {
        uint32_t liuRegister = 0xFFFF;
        for (size_t i = 0; i < aiLength; ++i)
            liuRegister = ((liuRegister << 8) ^ cTable[(liuRegister >> 8) ^ apBytes[i]]) & 0xFFFF;
        return ~liuRegister & 0xFFFF;
    }

private:
    uint16_t cTable[256];
};

std::vector<uint8_t> Buffer(size_t aiLength)
{
    std::vector<uint8_t> lBytes(aiLength);
    for (size_t i = 0; i < aiLength; ++i)
        lBytes[i] = uint8_t(i * 131 + 7);
    return lBytes;
}

void BM_Engine(benchmark::State& aState)
{
    const CRC16Engine lEngine;
    const std::vector<uint8_t> lBytes = Buffer(size_t(aState.range(0)));
    for (auto _ : aState)
        benchmark::DoNotOptimize(lEngine.Compute(lBytes.data(), int32_t(lBytes.size())));
    aState.SetBytesProcessed(int64_t(aState.iterations()) * aState.range(0));
}

void BM_ByteTable(benchmark::State& aState)
{
    const ByteTable lTable;
    const std::vector<uint8_t> lBytes = Buffer(size_t(aState.range(0)));
    for (auto _ : aState)
        benchmark::DoNotOptimize(lTable.Compute(lBytes.data(), lBytes.size()));
    aState.SetBytesProcessed(int64_t(aState.iterations()) * aState.range(0));
}

BENCHMARK(BM_Engine)->Arg(14)->Arg(2400)->Arg(4600);
BENCHMARK(BM_ByteTable)->Arg(14)->Arg(2400)->Arg(4600);

} // namespace

BENCHMARK_MAIN();
