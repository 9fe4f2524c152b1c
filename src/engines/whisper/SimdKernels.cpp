/*
 * Numeric row kernels for the model: dot products of float vectors against rows stored as float,
 * half, q8_0 or q4/q5 blocks, conversion of such rows to floats, softmax, log-sum-exp, GELU and
 * float-to-half. Each public kernel picks its variant on every call: AVX-512 or AVX2 when the
 * build targets x86-64 with GCC-style intrinsics and hasAvx512 or hasAvx2 agrees, otherwise a
 * portable loop. Those checks combine CPU support, probed once, with the limit set through
 * limitInstructionSet. Block kernels process n / 32 whole blocks and assume n is a multiple of 32,
 * as the loader ensures for ne[0].
 */
#include "engines/whisper/SimdKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engines/whisper/GgmlTensor.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Set only for x86-64 under a GCC-compatible compiler; without it only the portable loops are
// compiled.
#define VORENTA_X86 1
#endif

namespace vorenta::whisper::simd {

namespace {

// Starts at the widest set; read and written with relaxed ordering, so it orders no other memory.
std::atomic<InstructionSet> levelLimit{InstructionSet::avx512};

// All 65536 half patterns converted once on first use (256 KiB); the static initialisation is
// thread-safe, and lookups replace the bit work of halfToFloat.
const float* halfTable() {
    static const float* table = [] {
        static float t[65536];
        for (uint32_t i = 0; i < 65536; ++i) t[i] = halfToFloat(static_cast<uint16_t>(i));
        return t;
    }();
    return table;
}

// Tensor bytes carry no alignment, so 16-bit fields are copied out rather than read through a
// pointer.
uint16_t loadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Eight running sums, added together at the end, so the result can differ in the last bits from a
// plain left-to-right sum.
float dotPortable(const float* a, const float* b, int64_t n) {
    float acc[8] = {};
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) acc[j] += a[i + j] * b[i + j];
    float s = 0;
    for (; i < n; ++i) s += a[i] * b[i];
    for (float v : acc) s += v;
    return s;
}

void halfPortable(const uint8_t* src, int64_t n, float* out) {
    const float* t = halfTable();
    for (int64_t i = 0; i < n; ++i) out[i] = t[loadU16(src + 2 * i)];
}

// A q8_0 block is a half scale followed by 32 signed bytes; value j is scale × byte j.
void q8Portable(const uint8_t* src, int64_t n, float* out) {
    const float* t = halfTable();
    for (int64_t b = 0; b < n / 32; ++b) {
        const uint8_t* blk = src + b * 34;
        const float d = t[loadU16(blk)];
        for (int j = 0; j < 32; ++j)
            out[b * 32 + j] = d * static_cast<float>(static_cast<int8_t>(blk[2 + j]));
    }
}

// The quantised integers of one nibble block and its affine map (value = q · d + m).
// The head of a q4/q5 block: value = q · d + m, the fifth bits, and where the nibbles start.
struct NibbleHeader {
    float d, m;
    uint32_t high;
    const uint8_t* nibbles;
};

// For q4_0 and q5_0 the minimum is −8·d or −16·d, so q·d + m equals (q − 8)·d or (q − 16)·d. The
// fifth bits are the 4 bytes after the scale and minimum, and the 16 nibble bytes follow them.
inline NibbleHeader nibbleHeader(const uint8_t* blk, bool fiveBits, bool withMin, const float* t) {
    NibbleHeader h;
    h.d = t[loadU16(blk)];
    h.m = withMin ? t[loadU16(blk + 2)] : (fiveBits ? -16.0f : -8.0f) * h.d;
    h.nibbles = blk + (withMin ? 4 : 2);
    h.high = 0;
    if (fiveBits) {
        // Copied because the four bytes of fifth bits have no alignment.
        std::memcpy(&h.high, h.nibbles, 4);
        h.nibbles += 4;
    }
    return h;
}

struct NibbleBlock {
    // Quantised values 0 to 31, before the affine map.
    uint8_t q[32];
    float d, m;
};

// The low nibble of byte j is value j and the high nibble value j + 16; bit j of high is value j's
// fifth bit. Example: byte 0 = 0xA3 with bit 0 set and bit 16 clear gives q[0] = 19 and q[16] =
// 10.
NibbleBlock unpackNibbles(const uint8_t* blk, bool fiveBits, bool withMin, const float* t) {
    NibbleBlock b;
    const NibbleHeader h = nibbleHeader(blk, fiveBits, withMin, t);
    b.d = h.d;
    b.m = h.m;
    const uint8_t* p = h.nibbles;
    const uint32_t high = h.high;
    for (int j = 0; j < 16; ++j) {
        b.q[j] = static_cast<uint8_t>((p[j] & 0x0F) | (((high >> j) & 1u) << 4));
        b.q[j + 16] = static_cast<uint8_t>((p[j] >> 4) | (((high >> (j + 16)) & 1u) << 4));
    }
    return b;
}

// 18, 20, 22 or 24 bytes for q4_0, q4_1, q5_0 and q5_1, matching ggmlBlockBytes.
int64_t nibbleBlockBytes(bool fiveBits, bool withMin) {
    return 18 + (withMin ? 2 : 0) + (fiveBits ? 4 : 0);
}

// Each block is unpacked to 32 integers, then mapped value by value through q·d + m.
void nibblePortable(const uint8_t* src, int64_t n, float* out, bool fiveBits, bool withMin) {
    const float* t = halfTable();
    const int64_t stride = nibbleBlockBytes(fiveBits, withMin);
    for (int64_t b = 0; b < n / 32; ++b) {
        const NibbleBlock blk = unpackNibbles(src + b * stride, fiveBits, withMin, t);
        for (int j = 0; j < 32; ++j) out[b * 32 + j] = static_cast<float>(blk.q[j]) * blk.d + blk.m;
    }
}

// Subtracts the maximum before exp so no term overflows and the largest becomes 1; the sum is kept
// in double.
void softmaxPortable(float* x, int64_t n) {
    float mx = -INFINITY;
    for (int64_t i = 0; i < n; ++i) mx = std::max(mx, x[i]);
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        x[i] = std::exp(x[i] - mx);
        sum += x[i];
    }
    const float inv = static_cast<float>(1.0 / sum);
    for (int64_t i = 0; i < n; ++i) x[i] *= inv;
}

// GELU as 0.5·x·(1 + erf(x / √2)) through the library erf; it also finishes the tails of geluAvx2.
void geluPortable(float* x, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * static_cast<float>(M_SQRT1_2)));
}

// Also finishes the tails of dotHalfAvx2, so one row can mix table lookups and F16C conversion.
float dotHalfPortable(const float* x, const uint8_t* h, int64_t n) {
    const float* t = halfTable();
    float acc[8] = {};
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) acc[j] += x[i + j] * t[loadU16(h + 2 * (i + j))];
    float s = 0;
    for (; i < n; ++i) s += x[i] * t[loadU16(h + 2 * i)];
    for (float v : acc) s += v;
    return s;
}

// Sums x·q over a block first and applies the block's scale once per block.
float dotQ8Portable(const float* x, const uint8_t* row, int64_t n) {
    const float* t = halfTable();
    float s = 0;
    for (int64_t b = 0; b < n / 32; ++b) {
        const uint8_t* blk = row + b * 34;
        float acc = 0;
        for (int j = 0; j < 32; ++j)
            acc += x[b * 32 + j] * static_cast<float>(static_cast<int8_t>(blk[2 + j]));
        s += t[loadU16(blk)] * acc;
    }
    return s;
}

// Uses Σ x·(q·d + m) = d·Σ x·q + m·Σ x, so the affine map costs two multiplications per block
// rather than one per value.
float dotNibblePortable(const float* x, const uint8_t* row, int64_t n, bool fiveBits,
                        bool withMin) {
    const float* t = halfTable();
    const int64_t stride = nibbleBlockBytes(fiveBits, withMin);
    float s = 0;
    for (int64_t b = 0; b < n / 32; ++b) {
        const NibbleBlock blk = unpackNibbles(row + b * stride, fiveBits, withMin, t);
        float qx = 0, sx = 0;
        for (int j = 0; j < 32; ++j) {
            qx += x[b * 32 + j] * static_cast<float>(blk.q[j]);
            sx += x[b * 32 + j];
        }
        s += blk.d * qx + blk.m * sx;
    }
    return s;
}

// Returns −∞ for n = 0 or when every input is −∞, instead of taking the log of a zero sum; the
// shifted terms are summed in double.
double logSumExpPortable(const float* x, int64_t n) {
    float mx = -INFINITY;
    for (int64_t i = 0; i < n; ++i) mx = std::max(mx, x[i]);
    if (mx == -INFINITY) return -INFINITY;
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += std::exp(static_cast<double>(x[i] - mx));
    return mx + std::log(sum);
}

void floatToHalfPortable(const float* x, int64_t n, uint16_t* out) {
    for (int64_t i = 0; i < n; ++i) out[i] = floatToHalf(x[i]);
}

#ifdef VORENTA_X86
// e^x for eight lanes: x = k·ln2 + r with |r| ≤ ln2/2, a degree-6 polynomial for e^r (relative
// error about 1e-7), and 2^k put into the exponent bits. Inputs below −87 give about 0.
__attribute__((target("avx2,fma,f16c"))) __m256 exp8(__m256 x) {
    // The clamp keeps k between about −126 and 127, so k + 127 stays a valid biased exponent for
    // the bit trick below.
    x = _mm256_max_ps(_mm256_min_ps(x, _mm256_set1_ps(88.0f)), _mm256_set1_ps(-87.0f));
    // k = round(x / ln2).
    const __m256 k = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // ln2 is split into a short constant and a small correction, so k·ln2 comes off in two steps
    // with less rounding error than one.
    __m256 r = _mm256_fnmadd_ps(k, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(k, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    // Finishes e^r ≈ 1 + r + r²·p(r).
    p = _mm256_fmadd_ps(_mm256_mul_ps(p, r), r, _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    // (k + 127) << 23 is the bit pattern of the float 2^k; multiplying by it scales e^r. Example:
    // x = 1 gives k = 1, r ≈ 0.307, result e^0.307 × 2.
    const __m256i e =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(k), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(e));
}

// Same steps as softmaxPortable with exp8 for whole groups of eight; the lane sums are added in
// double and the tail uses std::exp.
__attribute__((target("avx2,fma,f16c"))) void softmaxAvx2(float* x, int64_t n) {
    float mx = -INFINITY;
    for (int64_t i = 0; i < n; ++i) mx = std::max(mx, x[i]);
    const __m256 m = _mm256_set1_ps(mx);
    __m256 acc = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The exponentials are stored back into x so the second pass only scales them.
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), m));
        _mm256_storeu_ps(x + i, e);
        acc = _mm256_add_ps(acc, e);
    }
    float lanes[8];
    _mm256_storeu_ps(lanes, acc);
    double sum = 0;
    for (float v : lanes) sum += v;
    for (; i < n; ++i) {
        x[i] = std::exp(x[i] - mx);
        sum += x[i];
    }
    const __m256 inv = _mm256_set1_ps(static_cast<float>(1.0 / sum));
    i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), inv));
    for (; i < n; ++i) x[i] *= static_cast<float>(1.0 / sum);
}

// Eight-lane maximum over whole groups, then the tail in scalar code, then the same shifted sum as
// logSumExpPortable.
__attribute__((target("avx2,fma,f16c"))) double logSumExpAvx2(const float* x, int64_t n) {
    __m256 m8 = _mm256_set1_ps(-INFINITY);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) m8 = _mm256_max_ps(m8, _mm256_loadu_ps(x + i));
    float lanes[8];
    _mm256_storeu_ps(lanes, m8);
    float mx = -INFINITY;
    for (float v : lanes) mx = std::max(mx, v);
    for (int64_t j = i; j < n; ++j) mx = std::max(mx, x[j]);
    if (mx == -INFINITY) return -INFINITY;
    // exp8 takes −inf − max to about 1e-38: nothing next to the largest term, which is 1.
    const __m256 m = _mm256_set1_ps(mx);
    __m256 acc = _mm256_setzero_ps();
    for (i = 0; i + 8 <= n; i += 8)
        acc = _mm256_add_ps(acc, exp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), m)));
    _mm256_storeu_ps(lanes, acc);
    double sum = 0;
    for (float v : lanes) sum += v;
    for (; i < n; ++i) sum += std::exp(static_cast<double>(x[i] - mx));
    return mx + std::log(sum);
}

// GELU with erf(z) = 1 − (a1·t + … + a5·t⁵)·e^(−z²), t = 1 / (1 + p·z) for z ≥ 0 (odd in z).
__attribute__((target("avx2,fma,f16c"))) void geluAvx2(float* x, int64_t n) {
    // Only the sign bit: andnot takes |z|, and and-then-or copies z's sign onto erf, since erf is
    // odd.
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 z = _mm256_mul_ps(v, _mm256_set1_ps(0.70710678118654752f));
        const __m256 az = _mm256_andnot_ps(signMask, z);
        const __m256 t =
            _mm256_div_ps(_mm256_set1_ps(1.0f),
                          _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), az, _mm256_set1_ps(1.0f)));
        __m256 poly = _mm256_set1_ps(1.061405429f);
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-1.453152027f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(1.421413741f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-0.284496736f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(0.254829592f));
        poly = _mm256_mul_ps(poly, t);
        const __m256 e = exp8(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(az, az)));
        // The polynomial form holds for z ≥ 0, hence |z|; erfAbs is never negative, so or-ing in
        // z's sign bit negates it exactly when z < 0.
        const __m256 erfAbs = _mm256_fnmadd_ps(poly, e, _mm256_set1_ps(1.0f));
        const __m256 erf = _mm256_or_ps(erfAbs, _mm256_and_ps(z, signMask));
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), v),
                                              _mm256_add_ps(_mm256_set1_ps(1.0f), erf)));
    }
    // The last n % 8 values go through the library erf, so they can differ slightly from the
    // vector ones.
    geluPortable(x + i, n - i);
}

// Four independent eight-lane accumulators over steps of 32, then steps of 8 into the first, a
// horizontal sum, and a scalar tail; n need not be a multiple of anything.
__attribute__((target("avx2,fma,f16c"))) float dotAvx2(const float* a, const float* b, int64_t n) {
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    __m256 s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    const __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
    // Horizontal sum: the two 128-bit halves, then the upper pair onto the lower, then lane 1 onto
    // lane 0.
    __m128 r = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    r = _mm_add_ps(r, _mm_movehl_ps(r, r));
    r = _mm_add_ss(r, _mm_shuffle_ps(r, r, 1));
    float total = _mm_cvtss_f32(r);
    for (; i < n; ++i) total += a[i] * b[i];
    return total;
}

// Converts eight halves per 16-byte load with F16C; a tail shorter than eight uses the table.
__attribute__((target("avx2,fma,f16c"))) void halfAvx2(const uint8_t* src, int64_t n, float* out) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(h));
    }
    if (i < n) halfPortable(src + 2 * i, n - i, out + i);
}

__attribute__((target("avx2,fma,f16c"))) void q8Avx2(const uint8_t* src, int64_t n, float* out) {
    const float* t = halfTable();
    for (int64_t b = 0; b < n / 32; ++b) {
        const uint8_t* blk = src + b * 34;
        const __m256 d = _mm256_set1_ps(t[loadU16(blk)]);
        for (int j = 0; j < 32; j += 8) {
            int64_t eight;
            // Eight quantised bytes moved through an int64, then sign-extended to int32 and
            // converted.
            std::memcpy(&eight, blk + 2 + j, 8);
            const __m256i q = _mm256_cvtepi8_epi32(_mm_cvtsi64_si128(eight));
            _mm256_storeu_ps(out + b * 32 + j, _mm256_mul_ps(d, _mm256_cvtepi32_ps(q)));
        }
    }
}

// Unpacks each block with the scalar unpackNibbles and vectorises only the q·d + m step.
__attribute__((target("avx2,fma,f16c"))) void nibbleAvx2(const uint8_t* src, int64_t n, float* out,
                                                         bool fiveBits, bool withMin) {
    const float* t = halfTable();
    const int64_t stride = nibbleBlockBytes(fiveBits, withMin);
    for (int64_t b = 0; b < n / 32; ++b) {
        const NibbleBlock blk = unpackNibbles(src + b * stride, fiveBits, withMin, t);
        const __m256 d = _mm256_set1_ps(blk.d), m = _mm256_set1_ps(blk.m);
        for (int j = 0; j < 32; j += 8) {
            int64_t eight;
            std::memcpy(&eight, blk.q + j, 8);
            const __m256i q = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight));
            _mm256_storeu_ps(out + b * 32 + j, _mm256_fmadd_ps(_mm256_cvtepi32_ps(q), d, m));
        }
    }
}

// The same horizontal reduction as at the end of dotAvx2.
__attribute__((target("avx2,fma,f16c"))) float sum8(__m256 s) {
    __m128 r = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    r = _mm_add_ps(r, _mm_movehl_ps(r, r));
    r = _mm_add_ss(r, _mm_shuffle_ps(r, r, 1));
    return _mm_cvtss_f32(r);
}

// Reads 16 bytes, unaligned, and gives eight floats.
__attribute__((target("avx2,fma,f16c"))) __m256 halves8(const uint8_t* p) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2,fma,f16c"))) float dotHalfAvx2(const float* x, const uint8_t* h,
                                                           int64_t n) {
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    __m256 s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i), halves8(h + 2 * i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 8), halves8(h + 2 * (i + 8)), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 16), halves8(h + 2 * (i + 16)), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 24), halves8(h + 2 * (i + 24)), s3);
    }
    // A remainder under 32 goes eight at a time into s0; under eight, through the table-based
    // loop.
    for (; i + 8 <= n; i += 8) s0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i), halves8(h + 2 * i), s0);
    float total = sum8(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    if (i < n) total += dotHalfPortable(x + i, h + 2 * i, n - i);
    return total;
}

// Bytes 0–7 and 8–15 of `q` as eight floats each.
__attribute__((target("avx2,fma,f16c"), always_inline)) inline __m256 lowBytes(__m128i q,
                                                                               bool isSigned) {
    return _mm256_cvtepi32_ps(isSigned ? _mm256_cvtepi8_epi32(q) : _mm256_cvtepu8_epi32(q));
}
__attribute__((target("avx2,fma,f16c"), always_inline)) inline __m256 highBytes(__m128i q,
                                                                                bool isSigned) {
    return lowBytes(_mm_srli_si128(q, 8), isSigned);
}

// Each block: the 32 bytes at blk + 2 become four groups of eight signed floats, summed against x
// without the scale, which is applied once per block into acc.
__attribute__((target("avx2,fma,f16c"))) float dotQ8Avx2(const float* x, const uint8_t* row,
                                                         int64_t n) {
    const float* t = halfTable();
    __m256 acc = _mm256_setzero_ps();
    for (int64_t b = 0; b < n / 32; ++b) {
        const uint8_t* blk = row + b * 34;
        const float* xb = x + b * 32;
        const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 2));
        const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 18));
        __m256 s = _mm256_mul_ps(lowBytes(q0, true), _mm256_loadu_ps(xb));
        s = _mm256_fmadd_ps(highBytes(q0, true), _mm256_loadu_ps(xb + 8), s);
        s = _mm256_fmadd_ps(lowBytes(q1, true), _mm256_loadu_ps(xb + 16), s);
        s = _mm256_fmadd_ps(highBytes(q1, true), _mm256_loadu_ps(xb + 24), s);
        acc = _mm256_fmadd_ps(_mm256_set1_ps(t[loadU16(blk)]), s, acc);
    }
    return sum8(acc);
}

// value = q · d + m per block, so Σ x·value = d · Σ x·q + m · Σ x.
__attribute__((target("avx2,fma,f16c"))) float dotNibbleAvx2(const float* x, const uint8_t* row,
                                                             int64_t n, bool fiveBits,
                                                             bool withMin) {
    const float* t = halfTable();
    const int64_t stride = nibbleBlockBytes(fiveBits, withMin);
    // The 16 packed bytes hold values 0–15 in their low nibbles and 16–31 in their high nibbles.
    const __m128i low4 = _mm_set1_epi8(0x0F);
    // Byte j of the 32 picks byte j / 8 of the high bits and tests bit j % 8 of it.
    const __m256i pick = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                          2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit =
        _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                         32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    // The scale and minimum terms in separate sums: two short dependency chains, not one long.
    __m256 acc = _mm256_setzero_ps(), mins = acc;
    for (int64_t b = 0; b < n / 32; ++b) {
        const uint8_t* blk = row + b * stride;
        const float* xb = x + b * 32;
        // Header reading shared with the portable unpacker, so the block layout is defined in one
        // place.
        const NibbleHeader head = nibbleHeader(blk, fiveBits, withMin, t);
        const float d = head.d, m = head.m;
        const uint32_t high = head.high;
        const uint8_t* p = head.nibbles;
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Shifting 16-bit lanes pulls bits of the neighbouring byte into the top nibble; the mask
        // removes them. The low half of q is values 0–15, the high half 16–31.
        __m256i q = _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(packed, 4), low4),
                                     _mm_and_si128(packed, low4));
        if (fiveBits) {
            // shuffle_epi8 indexes within each 128-bit lane; high is broadcast into every 32-bit
            // word, so indexes 0–3 reach its bytes in both halves. Equality with bit gives 0xFF
            // where the fifth bit is set, and 0x10 is or-ed in there.
            const __m256i spread =
                _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(high)), pick);
            const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
            q = _mm256_or_si256(q, _mm256_and_si256(set, _mm256_set1_epi8(0x10)));
        }
        // Without a stored minimum the value is (q − offset) · d: the offset comes off the
        // bytes, which then read as signed.
        if (!withMin) q = _mm256_sub_epi8(q, _mm256_set1_epi8(fiveBits ? 16 : 8));
        // After the subtraction q4_0 values lie in −8…7 and q5_0 in −16…15, which fit a signed
        // byte; q4_1 keeps 0…15 and q5_1 0…31 and are read unsigned.
        const bool isSigned = !withMin;
        const __m256 x0 = _mm256_loadu_ps(xb), x1 = _mm256_loadu_ps(xb + 8);
        const __m256 x2 = _mm256_loadu_ps(xb + 16), x3 = _mm256_loadu_ps(xb + 24);
        const __m128i q0 = _mm256_castsi256_si128(q), q1 = _mm256_extracti128_si256(q, 1);
        __m256 qx = _mm256_mul_ps(lowBytes(q0, isSigned), x0);
        qx = _mm256_fmadd_ps(highBytes(q0, isSigned), x1, qx);
        qx = _mm256_fmadd_ps(lowBytes(q1, isSigned), x2, qx);
        qx = _mm256_fmadd_ps(highBytes(q1, isSigned), x3, qx);
        acc = _mm256_fmadd_ps(_mm256_set1_ps(d), qx, acc);
        // Only the types with a stored minimum add m·Σx; otherwise mins stays zero.
        if (withMin) {
            const __m256 sx = _mm256_add_ps(_mm256_add_ps(x0, x1), _mm256_add_ps(x2, x3));
            mins = _mm256_fmadd_ps(_mm256_set1_ps(m), sx, mins);
        }
    }
    // acc and mins are added lane by lane before the single horizontal sum.
    return sum8(_mm256_add_ps(acc, mins));
}

// Hardware conversion, rounding to nearest, for groups of eight; the rest goes through
// floatToHalf.
__attribute__((target("avx2,fma,f16c"))) void floatToHalfAvx2(const float* x, int64_t n,
                                                              uint16_t* out) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT));
    floatToHalfPortable(x + i, n - i, out + i);
}

// GCC 12's AVX-512 conversion intrinsics start from an undefined register, which its
// uninitialised-use analysis reports inside the system header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// The same dot products sixteen lanes wide, where AVX-512 is there: a block of 32 values is two
// conversions instead of four, which matters for the block types (their loops are bound by
// instructions, not by memory).
__attribute__((target("avx512f,avx2,fma,f16c"))) float dotHalfAvx512(const float* x,
                                                                     const uint8_t* h, int64_t n) {
    // Two sixteen-lane sums per 32 values; a remainder under 32 goes to dotHalfAvx2.
    __m512 s0 = _mm512_setzero_ps(), s1 = _mm512_setzero_ps();
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm512_fmadd_ps(
            _mm512_loadu_ps(x + i),
            _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + 2 * i))), s0);
        s1 = _mm512_fmadd_ps(
            _mm512_loadu_ps(x + i + 16),
            _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + 2 * (i + 16)))),
            s1);
    }
    // _mm512_reduce_add_ps adds the sixteen lanes in its own order, so results can differ slightly
    // from the AVX2 path.
    float total = _mm512_reduce_add_ps(_mm512_add_ps(s0, s1));
    if (i < n) total += dotHalfAvx2(x + i, h + 2 * i, n - i);
    return total;
}

__attribute__((target("avx512f,avx2,fma,f16c"), always_inline)) inline __m512 half16(
    const uint8_t* p) {
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Four rows at a time, each summed exactly as dotHalfAvx512 sums it (so results do not depend
// on how rows are grouped); the four independent chains keep more loads in flight than one.
__attribute__((target("avx512f,avx2,fma,f16c"))) void dotHalfRowsAvx512(
    const float* x, const uint8_t* rows, int64_t stride, int64_t count, int64_t n, float* out) {
    int64_t r = 0;
    // The grouped path runs only when rows are whole 32-value steps, so no row has a tail and each
    // sum matches dotHalfAvx512. Other rows, and the last count % 4, go one at a time.
    if (n % 32 == 0)
        for (; r + 4 <= count; r += 4) {
            const uint8_t* h0 = rows + r * stride;
            const uint8_t* h1 = h0 + stride;
            const uint8_t* h2 = h1 + stride;
            const uint8_t* h3 = h2 + stride;
            __m512 a0 = _mm512_setzero_ps(), b0 = a0, a1 = a0, b1 = a0, a2 = a0, b2 = a0, a3 = a0,
                   b3 = a0;
            for (int64_t i = 0; i < n; i += 32) {
                // Each 32-value step loads x once for all four rows; h + 2·i + 32 is the byte
                // offset of value i + 16.
                const __m512 lo = _mm512_loadu_ps(x + i), hi = _mm512_loadu_ps(x + i + 16);
                a0 = _mm512_fmadd_ps(lo, half16(h0 + 2 * i), a0);
                b0 = _mm512_fmadd_ps(hi, half16(h0 + 2 * i + 32), b0);
                a1 = _mm512_fmadd_ps(lo, half16(h1 + 2 * i), a1);
                b1 = _mm512_fmadd_ps(hi, half16(h1 + 2 * i + 32), b1);
                a2 = _mm512_fmadd_ps(lo, half16(h2 + 2 * i), a2);
                b2 = _mm512_fmadd_ps(hi, half16(h2 + 2 * i + 32), b2);
                a3 = _mm512_fmadd_ps(lo, half16(h3 + 2 * i), a3);
                b3 = _mm512_fmadd_ps(hi, half16(h3 + 2 * i + 32), b3);
            }
            out[r] = _mm512_reduce_add_ps(_mm512_add_ps(a0, b0));
            out[r + 1] = _mm512_reduce_add_ps(_mm512_add_ps(a1, b1));
            out[r + 2] = _mm512_reduce_add_ps(_mm512_add_ps(a2, b2));
            out[r + 3] = _mm512_reduce_add_ps(_mm512_add_ps(a3, b3));
        }
    for (; r < count; ++r) out[r] = dotHalfAvx512(x, rows + r * stride, n);
}

// Bytes 2–17 are values 0–15 and bytes 18–33 values 16–31, each sign-extended to sixteen floats.
__attribute__((target("avx512f,avx2,fma,f16c"), always_inline)) inline __m512 q8BlockAvx512(
    const uint8_t* blk, const float* xb, const float* t, __m512 acc) {
    const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 2));
    const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 18));
    // q1·x[16..31] is fused onto q0·x[0..15], then the block's scale multiplies the sum into acc.
    const __m512 s = _mm512_fmadd_ps(
        _mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(q1)), _mm512_loadu_ps(xb + 16),
        _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(q0)), _mm512_loadu_ps(xb)));
    return _mm512_fmadd_ps(_mm512_set1_ps(t[loadU16(blk)]), s, acc);
}

// Two blocks per step into separate sums, so consecutive blocks do not wait on each other.
__attribute__((target("avx512f,avx2,fma,f16c"))) float dotQ8Avx512(const float* x,
                                                                   const uint8_t* row, int64_t n) {
    const float* t = halfTable();
    __m512 acc0 = _mm512_setzero_ps(), acc1 = acc0;
    const int64_t blocks = n / 32;
    int64_t b = 0;
    for (; b + 2 <= blocks; b += 2) {
        acc0 = q8BlockAvx512(row + b * 34, x + b * 32, t, acc0);
        acc1 = q8BlockAvx512(row + (b + 1) * 34, x + (b + 1) * 32, t, acc1);
    }
    // An odd last block goes into acc0.
    if (b < blocks) acc0 = q8BlockAvx512(row + b * 34, x + b * 32, t, acc0);
    return _mm512_reduce_add_ps(_mm512_add_ps(acc0, acc1));
}

// One q4/q5 block against its 32 inputs: adds d·Σq·x to `acc` and m·Σx to `mins`.
__attribute__((target("avx512f,avx2,fma,f16c"), always_inline)) inline void nibbleBlockAvx512(
    const uint8_t* blk, const float* xb, bool fiveBits, bool withMin, const float* t, __m512& acc,
    __m512& mins) {
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const NibbleHeader head = nibbleHeader(blk, fiveBits, withMin, t);
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(head.nibbles));
    __m512 q0 = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_and_si128(packed, low4)));
    __m512 q1 =
        _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_and_si128(_mm_srli_epi16(packed, 4), low4)));
    const __m512 x0 = _mm512_loadu_ps(xb), x1 = _mm512_loadu_ps(xb + 16);
    const __m512 sixteen = _mm512_set1_ps(16.0f);
    // Bits 0–15 of high belong to the low-nibble values 0–15, bits 16–31 to values 16–31, the same
    // order as q0 and q1.
    const __mmask16 low = static_cast<__mmask16>(head.high & 0xFFFFu);
    const __mmask16 up = static_cast<__mmask16>(head.high >> 16);
    if (!withMin) {
        // Value = (q − offset) · d with offset 16 (q5_0) or 8 (q4_0): the offset is taken off
        // each q exactly, so no separate minimum term is needed. For q5_0 the fifth bit of value
        // j is bit j of `high`, and q − 16 is the nibble where it is set, nibble − 16 where not.
        if (fiveBits) {
            // Example: nibble 3 with its bit set stays 3 (19 − 16); with it clear it becomes −13
            // (3 − 16).
            q0 = _mm512_mask_sub_ps(q0, static_cast<__mmask16>(~low), q0, sixteen);
            q1 = _mm512_mask_sub_ps(q1, static_cast<__mmask16>(~up), q1, sixteen);
        } else {
            const __m512 eight = _mm512_set1_ps(8.0f);
            q0 = _mm512_sub_ps(q0, eight);
            q1 = _mm512_sub_ps(q1, eight);
        }
        acc = _mm512_fmadd_ps(_mm512_set1_ps(head.d),
                              _mm512_fmadd_ps(q1, x1, _mm512_mul_ps(q0, x0)), acc);
        return;
    }
    if (fiveBits) {
        // The fifth bit of value j is bit j of `high`: a mask adds its 16 (exactly, in floats).
        q0 = _mm512_mask_add_ps(q0, low, q0, sixteen);
        q1 = _mm512_mask_add_ps(q1, up, q1, sixteen);
    }
    const __m512 qx = _mm512_fmadd_ps(q1, x1, _mm512_mul_ps(q0, x0));
    acc = _mm512_fmadd_ps(_mm512_set1_ps(head.d), qx, acc);
    // m·Σx for the block goes into mins, a chain separate from the scale terms.
    mins = _mm512_fmadd_ps(_mm512_set1_ps(head.m), _mm512_add_ps(x0, x1), mins);
}

// Two blocks per step into separate sums, so consecutive blocks do not wait on each other.
__attribute__((target("avx512f,avx2,fma,f16c"))) float dotNibbleAvx512(const float* x,
                                                                       const uint8_t* row,
                                                                       int64_t n, bool fiveBits,
                                                                       bool withMin) {
    const float* t = halfTable();
    const int64_t stride = nibbleBlockBytes(fiveBits, withMin);
    __m512 acc0 = _mm512_setzero_ps(), acc1 = acc0, mins0 = acc0, mins1 = acc0;
    const int64_t blocks = n / 32;
    int64_t b = 0;
    for (; b + 2 <= blocks; b += 2) {
        nibbleBlockAvx512(row + b * stride, x + b * 32, fiveBits, withMin, t, acc0, mins0);
        nibbleBlockAvx512(row + (b + 1) * stride, x + (b + 1) * 32, fiveBits, withMin, t, acc1,
                          mins1);
    }
    if (b < blocks)
        nibbleBlockAvx512(row + b * stride, x + b * 32, fiveBits, withMin, t, acc0, mins0);
    return _mm512_reduce_add_ps(
        _mm512_add_ps(_mm512_add_ps(acc0, acc1), _mm512_add_ps(mins0, mins1)));
}

#pragma GCC diagnostic pop

// CPU support is probed once and cached; the limit is read on every call, so limitInstructionSet
// can change the choice at any time.
bool hasAvx512() {
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") &&
                            __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    return yes && levelLimit.load(std::memory_order_relaxed) >= InstructionSet::avx512;
}

// The AVX2 paths also use FMA and F16C, so all three must be present.
bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                            __builtin_cpu_supports("f16c");
    return yes && levelLimit.load(std::memory_order_relaxed) >= InstructionSet::avx2;
}
#endif

}  // namespace

// Takes effect on each kernel's next call; a limit above what the CPU has still leaves those paths
// off.
void limitInstructionSet(InstructionSet widest) {
    levelLimit.store(widest, std::memory_order_relaxed);
}

float dot(const float* a, const float* b, int64_t n) {
#ifdef VORENTA_X86
    if (hasAvx2()) return dotAvx2(a, b, n);
#endif
    return dotPortable(a, b, n);
}

void halfToFloatRow(const uint8_t* src, int64_t n, float* out) {
#ifdef VORENTA_X86
    if (hasAvx2()) return halfAvx2(src, n, out);
#endif
    halfPortable(src, n, out);
}

void nibbleRow(const uint8_t* src, int64_t n, float* out, bool fiveBits, bool withMin) {
#ifdef VORENTA_X86
    if (hasAvx2()) return nibbleAvx2(src, n, out, fiveBits, withMin);
#endif
    nibblePortable(src, n, out, fiveBits, withMin);
}

double logSumExp(const float* x, int64_t n) {
#ifdef VORENTA_X86
    if (hasAvx2()) return logSumExpAvx2(x, n);
#endif
    return logSumExpPortable(x, n);
}

void softmaxRow(float* x, int64_t n) {
#ifdef VORENTA_X86
    if (hasAvx2()) return softmaxAvx2(x, n);
#endif
    softmaxPortable(x, n);
}

void geluRow(float* x, int64_t n) {
#ifdef VORENTA_X86
    if (hasAvx2()) return geluAvx2(x, n);
#endif
    geluPortable(x, n);
}

// Only the half, q8, nibble and multi-row dot products have AVX-512 variants; the other kernels
// stop at AVX2.
float dotHalf(const float* x, const uint8_t* halves, int64_t n) {
#ifdef VORENTA_X86
    if (hasAvx512()) return dotHalfAvx512(x, halves, n);
    if (hasAvx2()) return dotHalfAvx2(x, halves, n);
#endif
    return dotHalfPortable(x, halves, n);
}

void dotHalfRows(const float* x, const uint8_t* rows, int64_t strideBytes, int64_t count, int64_t n,
                 float* out) {
#ifdef VORENTA_X86
    // Without AVX-512, one dotHalf per row, each dispatching on its own.
    if (hasAvx512()) return dotHalfRowsAvx512(x, rows, strideBytes, count, n, out);
#endif
    for (int64_t r = 0; r < count; ++r) out[r] = dotHalf(x, rows + r * strideBytes, n);
}

float dotQ8(const float* x, const uint8_t* row, int64_t n) {
#ifdef VORENTA_X86
    if (hasAvx512()) return dotQ8Avx512(x, row, n);
    if (hasAvx2()) return dotQ8Avx2(x, row, n);
#endif
    return dotQ8Portable(x, row, n);
}

float dotNibble(const float* x, const uint8_t* row, int64_t n, bool fiveBits, bool withMin) {
#ifdef VORENTA_X86
    if (hasAvx512()) return dotNibbleAvx512(x, row, n, fiveBits, withMin);
    if (hasAvx2()) return dotNibbleAvx2(x, row, n, fiveBits, withMin);
#endif
    return dotNibblePortable(x, row, n, fiveBits, withMin);
}

void floatToHalfRow(const float* x, int64_t n, uint16_t* out) {
#ifdef VORENTA_X86
    if (hasAvx2()) return floatToHalfAvx2(x, n, out);
#endif
    floatToHalfPortable(x, n, out);
}

void q8Row(const uint8_t* src, int64_t n, float* out) {
#ifdef VORENTA_X86
    if (hasAvx2()) return q8Avx2(src, n, out);
#endif
    q8Portable(src, n, out);
}

}  // namespace vorenta::whisper::simd
