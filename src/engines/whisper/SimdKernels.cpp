#include "engines/whisper/SimdKernels.h"

#include <cstring>

#include "engines/whisper/GgmlTensor.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VORENTA_X86 1
#endif

namespace vorenta::whisper::simd {

namespace {

const float* halfTable() {
    static const float* table = [] {
        static float t[65536];
        for (uint32_t i = 0; i < 65536; ++i) t[i] = halfToFloat(static_cast<uint16_t>(i));
        return t;
    }();
    return table;
}

uint16_t loadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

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

void q8Portable(const uint8_t* src, int64_t n, float* out) {
    const float* t = halfTable();
    for (int64_t b = 0; b < n / 32; ++b) {
        const uint8_t* blk = src + b * 34;
        const float d = t[loadU16(blk)];
        for (int j = 0; j < 32; ++j)
            out[b * 32 + j] = d * static_cast<float>(static_cast<int8_t>(blk[2 + j]));
    }
}

#ifdef VORENTA_X86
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
    __m128 r = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    r = _mm_add_ps(r, _mm_movehl_ps(r, r));
    r = _mm_add_ss(r, _mm_shuffle_ps(r, r, 1));
    float total = _mm_cvtss_f32(r);
    for (; i < n; ++i) total += a[i] * b[i];
    return total;
}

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
            std::memcpy(&eight, blk + 2 + j, 8);
            const __m256i q = _mm256_cvtepi8_epi32(_mm_cvtsi64_si128(eight));
            _mm256_storeu_ps(out + b * 32 + j, _mm256_mul_ps(d, _mm256_cvtepi32_ps(q)));
        }
    }
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                            __builtin_cpu_supports("f16c");
    return yes;
}
#endif

}  // namespace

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

void q8Row(const uint8_t* src, int64_t n, float* out) {
#ifdef VORENTA_X86
    if (hasAvx2()) return q8Avx2(src, n, out);
#endif
    q8Portable(src, n, out);
}

}  // namespace vorenta::whisper::simd
