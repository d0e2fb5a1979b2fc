#include "networking/layers/ReedSolomonCodec.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Reduces a non-negative logarithm modulo n without dividing.
inline int Modnn(const ReedSolomonCodec* codec, int x)
{
    const int n = codec->blockLength;
    while (x >= n) {
        x -= n;
        x = (x >> codec->symbolSize) + (x & n);
    }
    return x;
}

// Product of two plain symbols.
inline uint8_t Multiply(const ReedSolomonCodec* codec, uint8_t a, uint8_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return codec->expWide[codec->logTable[a] + codec->logTable[b]];
}

// Remainder of data(x) x^rootCount divided by g(x), first place the highest
// power. Register in 64-bit lanes kept in machine registers: one byte shift
// and Lanes loads per symbol, instead of stores that later loads straddle.
template <int Lanes>
void EncodeLanes(const uint8_t* products, const uint8_t* data, int length, uint8_t* parity)
{
    constexpr int roots = Lanes * 8;
    uint64_t reg[Lanes + 1] = {};
    for (int i = 0; i < length; ++i) {
        const uint8_t* row = products + static_cast<size_t>(data[i] ^ static_cast<uint8_t>(reg[0])) * roots;
        for (int k = 0; k < Lanes; ++k) {
            uint64_t lane;
            std::memcpy(&lane, row + 8 * k, sizeof lane);
            reg[k] = ((reg[k] >> 8) | (reg[k + 1] << 56)) ^ lane;
        }
    }
    std::memcpy(parity, reg, static_cast<size_t>(roots));
}

void EncodeBytes(const uint8_t* products, int roots, const uint8_t* data, int length, uint8_t* parity)
{
    // One place more than the parity: the last stays 0 so every shift step
    // is the same loop. Two buffers keep the shift free of overlap.
    uint8_t regA[256] = {};
    uint8_t regB[256] = {};
    uint8_t* reg = regA;
    uint8_t* next = regB;
    for (int i = 0; i < length; ++i) {
        const uint8_t* row = products + static_cast<size_t>(data[i] ^ reg[0]) * roots;
        for (int j = 0; j < roots; ++j)
            next[j] = reg[j + 1] ^ row[j];
        uint8_t* t = reg;
        reg = next;
        next = t;
    }
    std::memcpy(parity, reg, static_cast<size_t>(roots));
}

void Remainder(const ReedSolomonCodec* codec, const uint8_t* data, int length, uint8_t* parity)
{
    const uint8_t* products = codec->encodeProducts.get();
    if constexpr (std::endian::native == std::endian::little) {
        switch (codec->rootCount) {
        case 16: return EncodeLanes<2>(products, data, length, parity);
        case 32: return EncodeLanes<4>(products, data, length, parity);
        case 48: return EncodeLanes<6>(products, data, length, parity);
        case 64: return EncodeLanes<8>(products, data, length, parity);
        default: break;
        }
    }
    EncodeBytes(products, codec->rootCount, data, length, parity);
}

// Remainder of the received word by g(x): zero exactly for a code word, and
// it takes the word's values at the roots of g, so the syndromes come from
// rootCount symbols instead of the whole word.
bool IsCodeWord(const ReedSolomonCodec* codec, const uint8_t* word, int length, uint8_t* remainder)
{
    const int roots = codec->rootCount;
    Remainder(codec, word, length - roots, remainder);
    uint8_t any = 0;
    for (int i = 0; i < roots; ++i) {
        remainder[i] ^= word[length - roots + i];
        any |= remainder[i];
    }
    return any == 0;
}

// Syndromes of the word from its remainder, by Horner's rule.
void Syndromes(const ReedSolomonCodec* codec, const uint8_t* remainder, uint8_t* s)
{
    const int roots = codec->rootCount;
    const uint8_t* products = codec->syndromeProducts.get();
    for (int i = 0; i < roots; ++i)
        s[i] = 0;
    // Symbol outer, root inner: the rootCount Horner chains are independent,
    // so their table look-ups overlap instead of waiting on each other.
    for (int j = 0; j < roots; ++j) {
        const uint8_t w = remainder[j];
        for (int i = 0; i < roots; ++i)
            s[i] = products[(i << 8) | s[i]] ^ w;
    }
}

std::atomic<uint32_t> sCodecsBuilt{0};

} // namespace

ReedSolomonCodec* CreateReedSolomon(int symbolSize, int fieldPolynomial, int firstRoot, int rootStep,
                                    int rootCount, int shortening)
{
    if (symbolSize < 0 || symbolSize > 8)
        return nullptr;
    const int size = 1 << symbolSize;
    if (firstRoot < 0 || firstRoot >= size)
        return nullptr;
    if (rootStep <= 0 || rootStep >= size)
        return nullptr;
    if (rootCount < 0 || rootCount >= size)
        return nullptr;
    if (shortening < 0 || shortening >= size - 1 - rootCount)
        return nullptr;

    auto* codec = new (std::nothrow) ReedSolomonCodec;
    if (codec == nullptr)
        return nullptr;
    ReedSolomonCodecPtr owner(codec);

    const int n = size - 1;
    codec->symbolSize = symbolSize;
    codec->blockLength = n;
    codec->rootCount = rootCount;
    codec->firstRoot = firstRoot;
    codec->rootStep = rootStep;
    codec->shortening = shortening;

    codec->logTable[0] = static_cast<uint8_t>(n);
    codec->expTable[n] = 0;
    int reg = 1;
    for (int i = 0; i < n; ++i) {
        codec->logTable[reg] = static_cast<uint8_t>(i);
        codec->expTable[i] = static_cast<uint8_t>(reg);
        reg <<= 1;
        if (reg & size)
            reg ^= fieldPolynomial;
        reg &= n;
        // Back at 1 early: alpha generates only part of the field, so the
        // log table would be overwritten; the end test alone misses that.
        if (reg == 1 && i + 1 < n)
            return nullptr;
    }
    if (reg != 1)
        return nullptr;
    for (int i = 0; i <= 2 * n; ++i)
        codec->expWide[i] = codec->expTable[i % n];

    // The inverse exists only when rootStep and n share no factor; the
    // search below would never end otherwise.
    int inverse = 1;
    int tries = 0;
    while (inverse % rootStep != 0) {
        if (++tries > rootStep)
            return nullptr;
        inverse += n;
    }
    codec->rootStepInverse = inverse / rootStep;

    // Generator as plain coefficients, then stored as logarithms.
    uint8_t poly[256] = {};
    poly[0] = 1;
    for (int i = 0, root = firstRoot * rootStep; i < rootCount; ++i, root += rootStep) {
        const uint8_t rootValue = codec->expTable[Modnn(codec, root)];
        poly[i + 1] = 1;
        for (int j = i; j > 0; --j)
            poly[j] = poly[j - 1] ^ Multiply(codec, poly[j], rootValue);
        poly[0] = Multiply(codec, poly[0], rootValue);
    }
    for (int i = 0; i <= rootCount; ++i)
        codec->generator[i] = codec->logTable[poly[i]];

    const int symbols = n + 1;
    // 256 rows whatever the field: a byte with bits above the symbol size
    // then still picks a row inside the table (its high bits are ignored).
    codec->encodeProducts.reset(new (std::nothrow) uint8_t[static_cast<size_t>(256) * rootCount + 1]);
    codec->syndromeProducts.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rootCount) * 256 + 1]);
    codec->powerProducts.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rootCount + 1) * 256]);
    if (!codec->encodeProducts || !codec->syndromeProducts || !codec->powerProducts)
        return nullptr;

    for (int f = 0; f < 256; ++f) {
        uint8_t* row = codec->encodeProducts.get() + static_cast<size_t>(f) * rootCount;
        for (int j = 0; j < rootCount; ++j)
            row[j] = Multiply(codec, static_cast<uint8_t>(f & n), poly[rootCount - 1 - j]);
    }
    std::memset(codec->syndromeProducts.get(), 0, static_cast<size_t>(rootCount) * 256 + 1);
    for (int i = 0; i < rootCount; ++i) {
        const uint8_t rootValue = codec->expTable[Modnn(codec, (firstRoot + i) * rootStep)];
        for (int x = 0; x < symbols; ++x)
            codec->syndromeProducts[(i << 8) | x] = Multiply(codec, static_cast<uint8_t>(x), rootValue);
    }
    std::memset(codec->powerProducts.get(), 0, static_cast<size_t>(rootCount + 1) * 256);
    for (int j = 0; j <= rootCount; ++j) {
        const uint8_t power = codec->expTable[Modnn(codec, j)];
        for (int x = 0; x < symbols; ++x)
            codec->powerProducts[(j << 8) | x] = Multiply(codec, static_cast<uint8_t>(x), power);
    }
    sCodecsBuilt.fetch_add(1, std::memory_order_relaxed);
    return owner.release();
}

uint32_t ReedSolomonCodecsBuilt()
{
    return sCodecsBuilt.load(std::memory_order_relaxed);
}

const ReedSolomonCodec* SharedReedSolomon(int symbolSize, int fieldPolynomial, int firstRoot, int rootStep,
                                          int rootCount, int shortening)
{
    struct Entry {
        int mParameters[6];
        const ReedSolomonCodec* mpCodec;
    };
    // Made once and never destroyed: tasks may still decode while the
    // process exits, and the codecs stay reachable for the leak checker.
    static std::mutex* const spLock = new std::mutex;
    static Entry* const spEntries = new Entry[8]{};
    static int siCount = 0;

    const int parameters[6] = {symbolSize, fieldPolynomial, firstRoot, rootStep, rootCount, shortening};
    std::lock_guard<std::mutex> guard(*spLock);
    for (int i = 0; i < siCount; ++i) {
        if (std::memcmp(spEntries[i].mParameters, parameters, sizeof parameters) == 0)
            return spEntries[i].mpCodec;
    }
    // A set that builds no codec is not remembered: asking again costs only
    // the parameter checks. The program uses one set; a few more are room.
    if (siCount == 8)
        return nullptr;
    const ReedSolomonCodec* codec =
        CreateReedSolomon(symbolSize, fieldPolynomial, firstRoot, rootStep, rootCount, shortening);
    if (codec == nullptr)
        return nullptr;
    std::memcpy(spEntries[siCount].mParameters, parameters, sizeof parameters);
    spEntries[siCount].mpCodec = codec;
    ++siCount;
    return codec;
}

void EncodeReedSolomon(const ReedSolomonCodec* codec, const uint8_t* data, uint8_t* parity)
{
    if (codec == nullptr || codec->rootCount == 0)
        return;
    Remainder(codec, data, codec->blockLength - codec->rootCount - codec->shortening, parity);
}

namespace reedsolomon_detail {

int ApplyForney(const ReedSolomonCodec* codec, const uint8_t* lambda, int lambdaDegree, const uint8_t* omega,
                const int* roots, const int* locations, int count, uint8_t* word)
{
    const int n = codec->blockLength;
    const uint8_t* logT = codec->logTable;
    const uint8_t* expW = codec->expWide;
    uint8_t logOmega[256];
    uint8_t logLambda[256];
    for (int j = 0; j < lambdaDegree; ++j)
        logOmega[j] = logT[omega[j]];
    for (int j = 0; j <= lambdaDegree; ++j)
        logLambda[j] = logT[lambda[j]];

    // Omega(beta) and Lambda'(beta) = sum over odd j of lambda_j beta^(j-1),
    // for every root beta = alpha^root at once: one walk over the powers
    // beta^j serves both, and the roots in the inner loop do not wait on
    // each other.
    int power[256];
    uint8_t numerators[256];
    uint8_t denominators[256];
    for (int k = 0; k < count; ++k) {
        power[k] = 0;
        numerators[k] = 0;
        denominators[k] = 0;
    }
    for (int j = 0; j < lambdaDegree; ++j) {
        const int logO = logOmega[j];
        if (logO != n) {
            for (int k = 0; k < count; ++k)
                numerators[k] ^= expW[logO + power[k]];
        }
        const int logL = logLambda[j + 1];
        if ((j & 1) == 0 && logL != n) {
            for (int k = 0; k < count; ++k)
                denominators[k] ^= expW[logL + power[k]];
        }
        for (int k = 0; k < count; ++k) {
            const int next = power[k] + roots[k];
            power[k] = next >= n ? next - n : next;
        }
    }

    uint8_t values[256];
    for (int k = 0; k < count; ++k) {
        // A zero derivative means a repeated root: the locator does not
        // describe the errors, and dividing would make up a value.
        if (denominators[k] == 0)
            return -1;
        values[k] = 0;
        if (numerators[k] != 0) {
            const int scale = Modnn(codec, roots[k] * (codec->firstRoot - 1 + n));
            values[k] = expW[Modnn(codec, logT[numerators[k]] + scale + n - logT[denominators[k]])];
        }
    }
    for (int k = 0; k < count; ++k) {
        if (values[k] != 0 && locations[k] >= codec->shortening)
            word[locations[k] - codec->shortening] ^= values[k];
    }
    return count;
}

} // namespace reedsolomon_detail

int DecodeReedSolomon(const ReedSolomonCodec* codec, uint8_t* word, int* erasurePositions, int erasureCount,
                      int positionCapacity)
{
    if (codec == nullptr || word == nullptr)
        return -1;
    const int n = codec->blockLength;
    const int roots = codec->rootCount;
    if (erasureCount < 0 || erasureCount > roots)
        return -1;
    if (erasureCount > 0 && erasurePositions == nullptr)
        return -1;
    for (int i = 0; i < erasureCount; ++i) {
        if (erasurePositions[i] < 0 || erasurePositions[i] >= n)
            return -1;
    }

    const uint8_t* logT = codec->logTable;
    const uint8_t* expW = codec->expWide;
    const int length = n - codec->shortening;

    uint8_t remainder[256];
    if (IsCodeWord(codec, word, length, remainder))
        return 0;
    uint8_t s[256];
    Syndromes(codec, remainder, s);
    uint8_t logS[256];
    for (int i = 0; i < roots; ++i)
        logS[i] = logT[s[i]];

    // Erasure locator: product of (1 + X x), X = alpha^(rootStep (n-1-p)).
    uint8_t lambda[257] = {};
    lambda[0] = 1;
    for (int e = 0; e < erasureCount; ++e) {
        const int logX = Modnn(codec, codec->rootStep * (n - 1 - erasurePositions[e]));
        for (int j = e + 1; j > 0; --j) {
            if (lambda[j - 1] != 0)
                lambda[j] ^= expW[logX + logT[lambda[j - 1]]];
        }
    }

    // Berlekamp-Massey, started from the erasure locator.
    uint8_t b[257];
    uint8_t t[257];
    std::memcpy(b, lambda, sizeof b);
    int el = erasureCount;
    bool lambdaChanged = false;
    for (int r = erasureCount + 1; r <= roots; ++r) {
        uint8_t delta = 0;
        for (int i = 0; i < r; ++i) {
            if (lambda[i] != 0 && logS[r - 1 - i] != n)
                delta ^= expW[logT[lambda[i]] + logS[r - 1 - i]];
        }
        if (delta == 0) {
            std::memmove(b + 1, b, static_cast<size_t>(roots));
            b[0] = 0;
            continue;
        }
        const int logDelta = logT[delta];
        t[0] = lambda[0];
        for (int i = 0; i < roots; ++i)
            t[i + 1] = lambda[i + 1] ^ (b[i] != 0 ? expW[logDelta + logT[b[i]]] : 0);
        if (2 * el <= r + erasureCount - 1) {
            el = r + erasureCount - el;
            for (int i = 0; i <= roots; ++i)
                b[i] = lambda[i] != 0 ? expW[logT[lambda[i]] + n - logDelta] : 0;
        } else {
            std::memmove(b + 1, b, static_cast<size_t>(roots));
            b[0] = 0;
        }
        std::memcpy(lambda, t, static_cast<size_t>(roots) + 1);
        lambdaChanged = true;
    }

    int degree = 0;
    for (int i = 0; i <= roots; ++i) {
        if (lambda[i] != 0)
            degree = i;
    }
    // The syndromes are not all zero, so an error exists: a locator without
    // roots is a failure, not a code word.
    if (degree == 0)
        return -1;

    int rootList[256];
    int locations[256];
    int count = 0;
    if (!lambdaChanged) {
        // Lambda is still the erasure locator, so its roots are known: the
        // search would find exactly the erasures, in the order of their root
        // logarithms, or fewer roots than its degree when a position repeats.
        int byRoot[256] = {};
        for (int e = 0; e < erasureCount; ++e) {
            int root = Modnn(codec, codec->rootStep * (erasurePositions[e] + 1));
            if (root == 0)
                root = n;
            if (byRoot[root] != 0)
                return -1;
            byRoot[root] = erasurePositions[e] + 1;
        }
        for (int i = 1; i <= n && count < erasureCount; ++i) {
            if (byRoot[i] == 0)
                continue;
            rootList[count] = i;
            locations[count] = byRoot[i] - 1;
            ++count;
        }
    } else {
        // Chien search: reg[j] walks lambda_j alpha^(i j).
        uint8_t reg[257];
        std::memcpy(reg, lambda, static_cast<size_t>(degree) + 1);
        const uint8_t* powers = codec->powerProducts.get();
        for (int i = 1, k = codec->rootStepInverse - 1; i <= n;
             ++i, k = Modnn(codec, k + codec->rootStepInverse)) {
            uint8_t q = lambda[0];
            for (int j = 1; j <= degree; ++j) {
                reg[j] = powers[(j << 8) | reg[j]];
                q ^= reg[j];
            }
            if (q != 0)
                continue;
            rootList[count] = i;
            locations[count] = k;
            if (++count == degree)
                break;
        }
    }
    if (count != degree)
        return -1;

    // Evaluator: Omega = S Lambda mod x^rootCount, up to degree deg - 1.
    uint8_t omega[256];
    for (int i = 0; i < degree; ++i) {
        uint8_t value = 0;
        for (int j = 0; j <= i; ++j) {
            if (logS[i - j] != n && lambda[j] != 0)
                value ^= expW[logS[i - j] + logT[lambda[j]]];
        }
        omega[i] = value;
    }

    if (reedsolomon_detail::ApplyForney(codec, lambda, degree, omega, rootList, locations, count, word) < 0)
        return -1;

    // Past the code's strength the corrections can yield a word that is no
    // code word; undo them and fail rather than hand it back as corrected.
    if (!IsCodeWord(codec, word, length, remainder)) {
        reedsolomon_detail::ApplyForney(codec, lambda, degree, omega, rootList, locations, count, word);
        return -1;
    }

    if (erasurePositions != nullptr) {
        const int room = positionCapacity > erasureCount ? positionCapacity : erasureCount;
        for (int i = 0; i < count && i < room; ++i)
            erasurePositions[i] = locations[i];
    }
    return count;
}

void ReleaseReedSolomon(ReedSolomonCodec* codec)
{
    delete codec;
}
