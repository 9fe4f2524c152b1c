/*
 * Classifies the stored element types, gives their block sizes, converts single values between
 * IEEE half and float, and gives GgmlTensor its row access. rowBytes turns a row index into a byte
 * offset in the mapped data, which holds only when ne[0] is a whole number of blocks; rowsToFloat,
 * dotRow and toVector then hand each row to the simd kernel for the tensor's type.
 */
#include "engines/whisper/GgmlTensor.h"

#include <cmath>
#include <cstring>

#include "engines/whisper/SimdKernels.h"

namespace vorenta::whisper {

namespace {

// Each quantised block starts with a half-precision scale (and, for the _1 types, a
// half-precision minimum), followed by packed values; 32 elements per block.
constexpr int64_t kBlock = 32;

}  // namespace

// The same codes as the GgmlType enumerators; open calls this before casting a stored code.
bool isKnownGgmlType(int32_t code) {
    switch (code) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 6:
        case 7:
        case 8:
            return true;
        default:
            return false;
    }
}

int64_t ggmlBlockElements(GgmlType t) {
    return (t == GgmlType::f32 || t == GgmlType::f16) ? 1 : kBlock;
}

// q4_0 is a 2-byte scale and 16 bytes of nibbles; q4_1 adds a 2-byte minimum; the q5 types add 4
// bytes of fifth bits; q8_0 is a scale and 32 signed bytes.
int64_t ggmlBlockBytes(GgmlType t) {
    switch (t) {
        case GgmlType::f32:
            return 4;
        case GgmlType::f16:
            return 2;
        case GgmlType::q4_0:
            return 18;
        case GgmlType::q4_1:
            return 20;
        case GgmlType::q5_0:
            return 22;
        case GgmlType::q5_1:
            return 24;
        case GgmlType::q8_0:
            return 34;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

const char* ggmlTypeName(GgmlType t) {
    switch (t) {
        case GgmlType::f32:
            return "f32";
        case GgmlType::f16:
            return "f16";
        case GgmlType::q4_0:
            return "q4_0";
        case GgmlType::q4_1:
            return "q4_1";
        case GgmlType::q5_0:
            return "q5_0";
        case GgmlType::q5_1:
            return "q5_1";
        case GgmlType::q8_0:
            return "q8_0";
    }
    return "?";
}

// Example: 0x3C00 has exponent 15 and mantissa 0, giving 1024 × 2^(15 − 25) = 1.0.
float halfToFloat(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1u;
    const int32_t exponent = (h >> 10) & 0x1F;
    const uint32_t mantissa = h & 0x3FFu;
    float v;
    // Exponent 0 is zero or subnormal, with no implicit bit: 0x0001 gives 2^-24.
    if (exponent == 0)
        v = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        v = mantissa ? std::nanf("") : INFINITY;
    else
        v = std::ldexp(static_cast<float>(mantissa | 0x400u), exponent - 25);
    return sign ? -v : v;
}

uint16_t floatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000u;
    const float a = std::fabs(f);
    // NaN keeps only its sign and becomes the quiet NaN pattern; any payload is dropped.
    if (std::isnan(f)) return static_cast<uint16_t>(sign | 0x7E00u);
    // 65520 is midway between the largest half, 65504, and 65536; the tie goes to even, which
    // rounds up, so it and everything above become infinity.
    if (a >= 65520.0f) return static_cast<uint16_t>(sign | 0x7C00u);
    if (a < std::ldexp(1.0f, -14)) {  // subnormal: units of 2^-24, nearest even
        // If the rounding reaches 1024 units, the result 0x0400 is exactly the smallest normal
        // half, so no carry handling is needed here.
        const float units = std::nearbyint(a * std::ldexp(1.0f, 24));
        return static_cast<uint16_t>(sign | static_cast<uint32_t>(units));
    }
    int e;
    const float m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
    // Example: 1.5 gives m = 0.75, e = 1, so mant = 512, exponent 15 and the result 0x3E00.
    float mant = std::nearbyint((m * 2.0f - 1.0f) * 1024.0f);
    int exponent = e - 1 + 15;
    // A value just under a power of two can round its mantissa up to 1024: 1.9999 becomes mantissa
    // 0 with exponent 16, which is 2.0.
    if (mant >= 1024.0f) {
        mant = 0;
        ++exponent;
    }
    // Rounding up can push the exponent to 31, which becomes infinity.
    if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exponent) << 10) |
                                 static_cast<uint32_t>(mant));
}

size_t GgmlTensor::rowBytes() const {
    // Example: q4_0 with ne[0] = 384 is 12 blocks × 18 = 216 bytes per row.
    return static_cast<size_t>(ne[0] / ggmlBlockElements(type) * ggmlBlockBytes(type));
}

// Requires firstRow + rowCount ≤ rows() and room in out for rowCount × ne[0] floats.
void GgmlTensor::rowsToFloat(int64_t firstRow, int64_t rowCount, float* out) const {
    const size_t rb = rowBytes();
    const int64_t n = ne[0];
    for (int64_t r = 0; r < rowCount; ++r) {
        // Rows are contiguous, so row k starts at k × rowBytes().
        const uint8_t* src = data + static_cast<size_t>(firstRow + r) * rb;
        float* o = out + r * n;
        switch (type) {
            case GgmlType::f32:
                std::memcpy(o, src, static_cast<size_t>(n) * 4);
                break;
            case GgmlType::f16:
                simd::halfToFloatRow(src, n, o);
                break;
            case GgmlType::q8_0:
                simd::q8Row(src, n, o);
                break;
            case GgmlType::q4_0:
                simd::nibbleRow(src, n, o, false, false);
                break;
            case GgmlType::q4_1:
                simd::nibbleRow(src, n, o, false, true);
                break;
            case GgmlType::q5_0:
                simd::nibbleRow(src, n, o, true, false);
                break;
            case GgmlType::q5_1:
                simd::nibbleRow(src, n, o, true, true);
                break;
        }
    }
}

// x must hold ne[0] floats; the row is read in its stored type without a float copy.
float GgmlTensor::dotRow(int64_t row, const float* x) const {
    const uint8_t* src = data + static_cast<size_t>(row) * rowBytes();
    const int64_t n = ne[0];
    switch (type) {
        case GgmlType::f32:
            return simd::dot(x, reinterpret_cast<const float*>(src), n);
        case GgmlType::f16:
            return simd::dotHalf(x, src, n);
        case GgmlType::q8_0:
            return simd::dotQ8(x, src, n);
        case GgmlType::q4_0:
            return simd::dotNibble(x, src, n, false, false);
        case GgmlType::q4_1:
            return simd::dotNibble(x, src, n, false, true);
        case GgmlType::q5_0:
            return simd::dotNibble(x, src, n, true, false);
        case GgmlType::q5_1:
            return simd::dotNibble(x, src, n, true, true);
    }
    return 0.0f;
}

// rows() × ne[0] equals elements(), so one call fills the whole vector.
std::vector<float> GgmlTensor::toVector() const {
    std::vector<float> v(static_cast<size_t>(elements()));
    rowsToFloat(0, rows(), v.data());
    return v;
}

}  // namespace vorenta::whisper
