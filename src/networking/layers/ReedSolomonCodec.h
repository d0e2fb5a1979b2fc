#pragma once

#include <cstdint>
#include <memory>

// Table-driven Reed-Solomon codec over GF(2^m), m <= 8, one byte per symbol.
// A code word is n - shortening symbols: the data first, the rootCount parity
// symbols last; symbol 0 is the coefficient of the highest power of x.
// Position numbers count from 0 at the start of the full n-symbol word.
//
// The codec is read-only after creation, so one codec may serve several
// callers at once; SharedReedSolomon gives every user of a parameter set
// the same one.
class ReedSolomonCodec {
public:
    int32_t symbolSize = 0;          // m
    int32_t blockLength = 0;         // n = 2^m - 1, also the logarithm of zero
    uint8_t expTable[256] = {};      // alpha^i for i < n; entry n is 0
    uint8_t logTable[256] = {};      // log of a symbol; entry 0 is n
    uint8_t generator[256] = {};     // coefficient of x^i at place i, as logarithms
    int32_t rootCount = 0;           // parity symbols per word
    int32_t firstRoot = 0;           // first consecutive root, as a logarithm
    int32_t rootStep = 0;            // primitive element of the roots, as a logarithm
    int32_t rootStepInverse = 0;     // the rootStep-th root of 1, as a logarithm
    int32_t shortening = 0;          // leading symbols left out of a full word

    // Speed tables, built once at creation.
    // alpha^(i mod n) for 0 <= i <= 2n, so sums and differences of two
    // logarithms need no reduction.
    uint8_t expWide[512] = {};
    // Row f holds f times the generator coefficients in the order the
    // encoder's register consumes them: 256 rows of rootCount symbols.
    std::unique_ptr<uint8_t[]> encodeProducts;
    // Row i multiplies by the i-th root of the generator: rootCount rows of 256.
    std::unique_ptr<uint8_t[]> syndromeProducts;
    // Row j multiplies by alpha^j (Chien search): rootCount + 1 rows of 256.
    std::unique_ptr<uint8_t[]> powerProducts;
};

// Builds a codec; nullptr when a parameter is out of range, memory is short,
// the polynomial is not primitive, or rootStep shares a factor with n (no
// inverse exists then, and the roots would not be distinct).
ReedSolomonCodec* CreateReedSolomon(int symbolSize, int fieldPolynomial, int firstRoot, int rootStep,
                                    int rootCount, int shortening);

// Reads n - rootCount - shortening data symbols and writes rootCount parity
// symbols. A null codec writes nothing.
void EncodeReedSolomon(const ReedSolomonCodec* codec, const uint8_t* data, uint8_t* parity);

// Corrects the n - shortening symbols of word in place, errors and erasures
// together. Answers the number of error locations found (erasures included,
// whether or not their symbol had to change), 0 for a code word, -1 when the
// word cannot be corrected; on -1 the word is left as it was.
//
// -1 also for more than rootCount erasures, a position outside 0 .. n-1, a
// null list with a count above 0, or a result whose syndromes are not all
// zero (a miscorrection past the code's strength is not passed off as a
// code word).
//
// When erasurePositions is given and the result is at least 1, its first
// entries are overwritten with the locations found, at most
// max(erasureCount, positionCapacity) of them, so a list sized for the
// erasures is never written past.
int DecodeReedSolomon(const ReedSolomonCodec* codec, uint8_t* word, int* erasurePositions, int erasureCount,
                      int positionCapacity = 0);

void ReleaseReedSolomon(ReedSolomonCodec* codec);

// The codec of one parameter set that the whole process shares: built on
// the first call with those parameters, read-only and kept until the
// process ends. nullptr when the parameters build none. Any thread.
const ReedSolomonCodec* SharedReedSolomon(int symbolSize, int fieldPolynomial, int firstRoot, int rootStep,
                                          int rootCount, int shortening);

// Codecs CreateReedSolomon has built in this process (their tables are the
// costly part).
uint32_t ReedSolomonCodecsBuilt();

// Lets an owner hold a codec in a std::unique_ptr.
struct ReedSolomonReleaser {
    void operator()(ReedSolomonCodec* codec) const { ReleaseReedSolomon(codec); }
};
using ReedSolomonCodecPtr = std::unique_ptr<ReedSolomonCodec, ReedSolomonReleaser>;

namespace reedsolomon_detail {
// Forney's step on its own: from the locator (lambda, coefficients 0 ..
// lambdaDegree, plain symbols), the evaluator (omega, coefficients 0 ..
// lambdaDegree - 1) and the roots found (logarithms of the root values)
// with their locations, computes every correction and applies them to word
// only when none of the denominators is zero. Answers count, or -1 with the
// word untouched.
int ApplyForney(const ReedSolomonCodec* codec, const uint8_t* lambda, int lambdaDegree, const uint8_t* omega,
                const int* roots, const int* locations, int count, uint8_t* word);
} // namespace reedsolomon_detail
