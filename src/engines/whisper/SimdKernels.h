#pragma once
// The innermost loops of the engine with an AVX2/F16C/FMA version chosen at run time on
// processors that have those instructions (the fused row dot products also an AVX-512 one), and a
// portable one otherwise.
#include <cstdint>

namespace vorenta::whisper::simd {

enum class InstructionSet { portable, avx2, avx512 };
// Uses no instruction set wider than `widest` from now on (the processor's own limits still
// hold), so that every version of the loops can be compared on one machine.
void limitInstructionSet(InstructionSet widest);

// Σ a[i]·b[i] over n values.
float dot(const float* a, const float* b, int64_t n);
// n IEEE halves (little-endian bytes, any alignment) to floats.
void halfToFloatRow(const uint8_t* src, int64_t n, float* out);
// One q8_0 row of n values (n a multiple of 32): blocks of a half scale and 32 int8.
void q8Row(const uint8_t* src, int64_t n, float* out);

// One q4_0, q4_1, q5_0 or q5_1 row of n values (n a multiple of 32): blocks of a half scale,
// a half minimum (the _1 types), 32 high bits (the q5 types) and 16 bytes of nibbles; element
// j < 16 is the low nibble of byte j and element j + 16 its high nibble.
void nibbleRow(const uint8_t* src, int64_t n, float* out, bool fiveBits, bool withMin);
// Fused dot products of a float vector with one stored row, converting each element in
// registers (one pass over the row, nothing written back): n IEEE halves (any alignment), one
// q8_0 row, or one q4_0/q4_1/q5_0/q5_1 row (n a multiple of 32 for the block types).
float dotHalf(const float* x, const uint8_t* halves, int64_t n);
// dotHalf of x with `count` rows of n halves that start strideBytes apart, into out[0..count);
// each result is exactly dotHalf's for that row.
void dotHalfRows(const float* x, const uint8_t* rows, int64_t strideBytes, int64_t count, int64_t n,
                 float* out);
float dotQ8(const float* x, const uint8_t* row, int64_t n);
float dotNibble(const float* x, const uint8_t* row, int64_t n, bool fiveBits, bool withMin);
// n floats to IEEE halves, rounded to nearest even.
void floatToHalfRow(const float* x, int64_t n, uint16_t* out);
// log Σ exp(x[i]) over n values (−inf entries count as 0; n ≥ 1).
double logSumExp(const float* x, int64_t n);
// In place softmax of n values.
void softmaxRow(float* x, int64_t n);
// In place GELU, x · Φ(x), with Φ from an erf approximation of absolute error below 2e-7.
void geluRow(float* x, int64_t n);

}  // namespace vorenta::whisper::simd
