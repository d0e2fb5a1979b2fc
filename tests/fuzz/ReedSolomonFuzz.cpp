// The Reed-Solomon codec: creation from arbitrary parameters, and decoding
// of words with input-chosen erasure lists (out of range, repeated, too
// many, counts that lie, lists of every room). For a code word damaged by
// e distinct erasures and t further errors with e + 2t within the code's
// strength, the decoder must give back the code word.

#include "FuzzSupport.h"

#include "networking/layers/ReedSolomonCodec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

void Check(bool abCondition)
{
    if (!abCondition)
        __builtin_trap();
}

// A primitive polynomial for each symbol size.
const int PRIMITIVE[9] = {0, 0x3, 0x7, 0xB, 0x13, 0x25, 0x43, 0x89, 0x11D};

using Parameters = std::array<int, 6>;

// Building a codec's tables cost more than decoding with it, and every input
// built one: codecs are kept across inputs by their parameters. The same
// set always builds the same codec, so a kept one tests what a new one
// would. Sets that are refused are not kept (refusing is cheap).
const ReedSolomonCodec* Codec(const Parameters& aParameters)
{
    static std::map<Parameters, ReedSolomonCodecPtr> sCodecs;
    auto lFound = sCodecs.find(aParameters);
    if (lFound != sCodecs.end())
        return lFound->second.get();
    ReedSolomonCodecPtr lpCodec(CreateReedSolomon(aParameters[0], aParameters[1], aParameters[2], aParameters[3],
                                                  aParameters[4], aParameters[5]));
    if (!lpCodec)
        return nullptr;
    // A bound on the memory they hold: a full cache starts again.
    if (sCodecs.size() >= 4096)
        sCodecs.clear();
    return sCodecs.emplace(aParameters, std::move(lpCodec)).first->second.get();
}

const ReedSolomonCodec* MakeCodec(FuzzedDataProvider& aInput)
{
    if (aInput.ConsumeIntegralInRange<int>(0, 7) == 0) {
        // Anything at all; most are refused.
        int a = aInput.ConsumeIntegralInRange<int>(-2, 10);
        int b = aInput.ConsumeIntegral<int16_t>();
        int c = aInput.ConsumeIntegral<int16_t>();
        int d = aInput.ConsumeIntegral<int16_t>();
        int e = aInput.ConsumeIntegral<int16_t>();
        int g = aInput.ConsumeIntegral<int16_t>();
        return Codec({a, b, c, d, e, g});
    }
    if (aInput.ConsumeBool())
        return Codec({8, 0x11D, 1, 1, 48, 0});
    const int m = aInput.ConsumeIntegralInRange<int>(2, 8);
    const int n = (1 << m) - 1;
    const int liRoots = aInput.ConsumeIntegralInRange<int>(0, n - 1);
    const int liShortening = aInput.ConsumeIntegralInRange<int>(0, std::max(0, n - 2 - liRoots));
    const int liFirst = aInput.ConsumeIntegralInRange<int>(0, n);
    const int liStep = aInput.ConsumeIntegralInRange<int>(1, n);
    return Codec({m, PRIMITIVE[m], liFirst, liStep, liRoots, liShortening});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* apiArgc, char*** appArgv)
{
    FuzzSetUpEnvironment(apiArgc, appArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    FuzzedDataProvider lcInput(apData, aiSize);
    const ReedSolomonCodec* lpc = MakeCodec(lcInput);
    if (lpc == nullptr)
        return 0;
    const int n = lpc->blockLength;
    const int liRoots = lpc->rootCount;
    const int liLength = n - lpc->shortening;
    const int liData = liLength - liRoots;
    Check(liData >= 0);
    const uint8_t liuMask = uint8_t(n);

    // Exactly the symbols of one word, so a stray index is caught.
    std::unique_ptr<uint8_t[]> lpWord(new uint8_t[size_t(liLength) + 1]);
    for (int i = 0; i < liData; ++i)
        lpWord[i] = lcInput.ConsumeIntegral<uint8_t>() & liuMask;
    EncodeReedSolomon(lpc, lpWord.get(), lpWord.get() + liData);
    std::vector<uint8_t> lCodeWord(lpWord.get(), lpWord.get() + liLength);
    Check(DecodeReedSolomon(lpc, lpWord.get(), nullptr, 0) == 0);

    if (lcInput.ConsumeBool()) {
        // Damage within the code's strength: must come back whole.
        std::vector<int> lOrder(liLength);
        for (int i = 0; i < liLength; ++i)
            lOrder[i] = i;
        for (int i = liLength - 1; i > 0; --i)
            std::swap(lOrder[i], lOrder[lcInput.ConsumeIntegralInRange<int>(0, i)]);
        const int e = lcInput.ConsumeIntegralInRange<int>(0, std::min(liRoots, liLength));
        const int t = lcInput.ConsumeIntegralInRange<int>(0, std::min((liRoots - e) / 2, liLength - e));
        std::unique_ptr<int[]> lpErasures(new int[size_t(e) + 1]);
        for (int i = 0; i < e + t; ++i) {
            const int liPlace = lOrder[i];
            if (i < e)
                lpErasures[i] = liPlace + lpc->shortening;
            lpWord[liPlace] ^= lcInput.ConsumeIntegralInRange<uint8_t>(i < e ? 0 : 1, liuMask);
        }
        const int liResult = DecodeReedSolomon(lpc, lpWord.get(), lpErasures.get(), e);
        Check(liResult >= 0);
        Check(std::memcmp(lpWord.get(), lCodeWord.data(), size_t(liLength)) == 0);
        return 0;
    }

    // Arbitrary damage and an arbitrary list.
    for (int i = 0; i < liLength && lcInput.remaining_bytes() > 0; ++i) {
        if (lcInput.ConsumeIntegralInRange<int>(0, 15) == 0)
            lpWord[i] = lcInput.ConsumeIntegral<uint8_t>() & liuMask;
    }
    const int liCount = lcInput.ConsumeIntegralInRange<int>(-2, 300);
    const int liCapacity = lcInput.ConsumeIntegralInRange<int>(0, 300);
    const int liRoom = std::max(std::max(liCount, liCapacity), 0);
    std::unique_ptr<int[]> lpList(new int[size_t(liRoom) + 1]);
    for (int i = 0; i < liRoom; ++i)
        lpList[i] = lcInput.ConsumeBool() ? lcInput.ConsumeIntegralInRange<int>(0, n)
                                          : lcInput.ConsumeIntegral<int>();
    std::vector<uint8_t> lBefore(lpWord.get(), lpWord.get() + liLength);
    const bool lbNoList = lcInput.ConsumeIntegralInRange<int>(0, 7) == 0;
    const int liResult =
        DecodeReedSolomon(lpc, lpWord.get(), lbNoList ? nullptr : lpList.get(), liCount, liCapacity);
    Check(liResult >= -1 && liResult <= n);
    if (liResult == -1)
        Check(std::memcmp(lpWord.get(), lBefore.data(), size_t(liLength)) == 0);
    return 0;
}
