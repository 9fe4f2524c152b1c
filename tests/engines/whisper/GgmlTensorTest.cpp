// Block dequantisation of every stored type, on hand-built blocks whose values are worked out
// here element by element from the block layouts (scale, minimum, low nibbles, high bits).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <random>

#include "engines/whisper/GgmlTensor.h"
#include "engines/whisper/SimdKernels.h"

namespace vorenta::whisper {
namespace {

void putHalf(std::string& b, float v) {
    const uint16_t h = floatToHalf(v);
    b.append(reinterpret_cast<const char*>(&h), 2);
}

std::vector<float> decode(GgmlType type, const std::string& bytes, int64_t n) {
    GgmlTensor t;
    t.type = type;
    t.nDims = 1;
    t.ne = {n, 1, 1, 1};
    t.data = reinterpret_cast<const uint8_t*>(bytes.data());
    t.bytes = bytes.size();
    return t.toVector();
}

TEST(GgmlTensorTest, HalfConversionRoundTripsAndHandlesTheEdges) {
    struct Case {
        float value;
        uint16_t bits;
    } cases[] = {{0.0f, 0x0000},    {1.0f, 0x3C00},
                 {-2.0f, 0xC000},   {65504.0f, 0x7BFF},
                 {0.5f, 0x3800},    {5.9604645e-8f, 0x0001} /* smallest subnormal */,
                 {INFINITY, 0x7C00}};
    for (const auto& c : cases) {
        EXPECT_EQ(floatToHalf(c.value), c.bits) << c.value;
        EXPECT_EQ(halfToFloat(c.bits), c.value) << c.bits;
    }
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
    EXPECT_EQ(floatToHalf(1.0f + 1.0f / 4096), 0x3C00);  // rounds to nearest even
}

TEST(GgmlTensorTest, EveryTypeDequantisesItsBlockLayout) {
    // Quantised values q_j = j (mod the type's range) so every nibble and high bit is exercised.
    const float d = 0.5f, m = -3.0f;
    struct Case {
        GgmlType type;
        std::string bytes;
        std::vector<float> expected;
    };
    std::vector<Case> cases;

    {  // f32 and f16: one value per element
        std::string f32, f16;
        std::vector<float> values;
        for (int j = 0; j < 40; ++j) {
            const float v = static_cast<float>(j) * 0.25f - 4.0f;
            values.push_back(v);
            f32.append(reinterpret_cast<const char*>(&v), 4);
            putHalf(f16, v);
        }
        cases.push_back({GgmlType::f32, f32, values});
        cases.push_back({GgmlType::f16, f16, values});
    }
    {  // q8_0: scale, 32 signed bytes
        std::string b;
        putHalf(b, d);
        std::vector<float> e;
        for (int j = 0; j < 32; ++j) {
            const int8_t q = static_cast<int8_t>(j * 8 - 128);
            b.push_back(static_cast<char>(q));
            e.push_back(d * q);
        }
        cases.push_back({GgmlType::q8_0, b, e});
    }
    // q4 and q5: element j < 16 in the low nibble of byte j, element j + 16 in its high nibble;
    // q5 adds bit j of a 32-bit word as the fifth bit of element j.
    for (GgmlType type : {GgmlType::q4_0, GgmlType::q4_1, GgmlType::q5_0, GgmlType::q5_1}) {
        const bool five = type == GgmlType::q5_0 || type == GgmlType::q5_1;
        const bool withMin = type == GgmlType::q4_1 || type == GgmlType::q5_1;
        std::vector<int> q(32);
        for (int j = 0; j < 32; ++j) q[j] = (j * 7 + 3) % (five ? 32 : 16);
        std::string b;
        putHalf(b, d);
        if (withMin) putHalf(b, m);
        if (five) {
            uint32_t high = 0;
            for (int j = 0; j < 32; ++j) high |= static_cast<uint32_t>((q[j] >> 4) & 1) << j;
            b.append(reinterpret_cast<const char*>(&high), 4);
        }
        for (int j = 0; j < 16; ++j)
            b.push_back(static_cast<char>((q[j] & 0xF) | ((q[j + 16] & 0xF) << 4)));
        std::vector<float> e;
        const int centre = five ? 16 : 8;
        for (int j = 0; j < 32; ++j)
            e.push_back(withMin ? d * q[j] + m : d * static_cast<float>(q[j] - centre));
        cases.push_back({type, b, e});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int64_t>(c.bytes.size()), static_cast<int64_t>(c.expected.size()) /
                                                            ggmlBlockElements(c.type) *
                                                            ggmlBlockBytes(c.type))
            << ggmlTypeName(c.type);
        const auto got = decode(c.type, c.bytes, static_cast<int64_t>(c.expected.size()));
        ASSERT_EQ(got.size(), c.expected.size()) << ggmlTypeName(c.type);
        for (size_t j = 0; j < got.size(); ++j)
            EXPECT_FLOAT_EQ(got[j], c.expected[j]) << ggmlTypeName(c.type) << " element " << j;
    }
}

TEST(GgmlTensorTest, FusedRowDotsAgreeWithTheDequantisedRow) {
    // Random blocks (scales and minimums valid halves, every other byte random) in a tensor of
    // three rows; the middle row is dotted, so row offsets count too. The float types use a
    // length that is not a multiple of the vector width. Every version of the loops the
    // processor runs is checked.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    struct RestoreWidest {
        ~RestoreWidest() { simd::limitInstructionSet(simd::InstructionSet::avx512); }
    } restore;
    for (auto level :
         {simd::InstructionSet::portable, simd::InstructionSet::avx2, simd::InstructionSet::avx512})
        for (GgmlType type : {GgmlType::f32, GgmlType::f16, GgmlType::q8_0, GgmlType::q4_0,
                              GgmlType::q4_1, GgmlType::q5_0, GgmlType::q5_1}) {
            simd::limitInstructionSet(level);
            SCOPED_TRACE(static_cast<int>(level));
            const bool blocks = ggmlBlockElements(type) > 1;
            const int64_t n = blocks ? 32 * 7 : 227;
            std::string bytes;
            for (int row = 0; row < 3; ++row)
                for (int64_t b = 0; b < n / ggmlBlockElements(type); ++b) {
                    if (type == GgmlType::f32) {
                        const float v = uni(rng);
                        bytes.append(reinterpret_cast<const char*>(&v), 4);
                        continue;
                    }
                    const size_t blockStart = bytes.size();
                    putHalf(bytes, uni(rng));  // the value (f16) or the scale
                    if (type == GgmlType::q4_1 || type == GgmlType::q5_1) putHalf(bytes, uni(rng));
                    const size_t rest =
                        static_cast<size_t>(ggmlBlockBytes(type)) - (bytes.size() - blockStart);
                    for (size_t j = 0; j < rest; ++j)
                        bytes.push_back(static_cast<char>(rng() & 0xFF));
                }
            GgmlTensor t;
            t.type = type;
            t.nDims = 2;
            t.ne = {n, 3, 1, 1};
            t.data = reinterpret_cast<const uint8_t*>(bytes.data());
            t.bytes = bytes.size();
            ASSERT_EQ(t.bytes, 3 * t.rowBytes()) << ggmlTypeName(type);
            std::vector<float> x(static_cast<size_t>(n)), row(static_cast<size_t>(n));
            for (float& v : x) v = uni(rng);
            t.rowsToFloat(1, 1, row.data());
            double expected = 0, scale = 0;
            for (int64_t j = 0; j < n; ++j) {
                expected +=
                    static_cast<double>(x[static_cast<size_t>(j)]) * row[static_cast<size_t>(j)];
                scale += std::fabs(static_cast<double>(x[static_cast<size_t>(j)]) *
                                   row[static_cast<size_t>(j)]);
            }
            EXPECT_NEAR(t.dotRow(1, x.data()), expected, 1e-5 * scale + 1e-6) << ggmlTypeName(type);
        }
}

TEST(GgmlTensorTest, GroupedHalfRowProductsEqualTheSingleRowOnes) {
    // Row counts around the group of four, lengths with and without a whole number of 32-value
    // steps, rows spaced wider than they are long (the keys of one attention head).
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uni(-2.0f, 2.0f);
    for (auto level :
         {simd::InstructionSet::portable, simd::InstructionSet::avx2, simd::InstructionSet::avx512})
        for (int64_t n : {64, 96, 227})
            for (int64_t count : {1, 3, 4, 5, 8, 11}) {
                simd::limitInstructionSet(level);
                const int64_t stride = 2 * n + 64;
                std::string bytes;
                for (int64_t r = 0; r < count; ++r) {
                    for (int64_t j = 0; j < n; ++j) putHalf(bytes, uni(rng));
                    bytes.append(static_cast<size_t>(stride - 2 * n), '\x7f');
                }
                std::vector<float> x(static_cast<size_t>(n));
                for (float& v : x) v = uni(rng);
                const auto* rows = reinterpret_cast<const uint8_t*>(bytes.data());
                std::vector<float> got(static_cast<size_t>(count) + 1, -1.0f);
                simd::dotHalfRows(x.data(), rows, stride, count, n, got.data());
                for (int64_t r = 0; r < count; ++r)
                    EXPECT_EQ(got[static_cast<size_t>(r)],
                              simd::dotHalf(x.data(), rows + r * stride, n))
                        << "level " << static_cast<int>(level) << " n " << n << " row " << r
                        << " of " << count;
                EXPECT_EQ(got.back(), -1.0f) << "wrote past the last row";
            }
    simd::limitInstructionSet(simd::InstructionSet::avx512);
}

TEST(GgmlTensorTest, RowConversionToHalvesRoundsLikeTheScalarOne) {
    // Ties to even, subnormals, overflow to infinity, negative zero; 19 values so both the
    // vector body and the tail run.
    const std::vector<float> values = {1.0f + 1.0f / 4096,
                                       1.0f + 3.0f / 4096,
                                       -0.0f,
                                       5.9604645e-8f,
                                       2.9802322e-8f,
                                       1e-6f,
                                       65504.0f,
                                       65520.0f,
                                       -70000.0f,
                                       0.333333f,
                                       -123.456f,
                                       3.14159f,
                                       6.1035156e-5f,
                                       6.0975552e-5f,
                                       1e-3f,
                                       -1e-7f,
                                       2048.5f,
                                       2049.0f,
                                       0.1f};
    for (auto level : {simd::InstructionSet::portable, simd::InstructionSet::avx2}) {
        simd::limitInstructionSet(level);
        std::vector<uint16_t> got(values.size());
        simd::floatToHalfRow(values.data(), static_cast<int64_t>(values.size()), got.data());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(got[i], floatToHalf(values[i]))
                << values[i] << " level " << static_cast<int>(level);
    }
    simd::limitInstructionSet(simd::InstructionSet::avx512);
}

TEST(GgmlTensorTest, LogSumExpMatchesDoublePrecision) {
    const float inf = INFINITY;
    const std::vector<std::vector<float>> cases = {
        {0.0f},
        {1.0f, 2.0f, 3.0f},
        {30.0f, -inf, 0.0f, 0.0f, -inf, 29.5f, -100.0f, 5.0f, 5.0f, 1e-3f, -2.0f},  // suppressed
        {-inf, -inf, 7.0f, -inf, -inf, -inf, -inf, -inf, -inf},  // one allowed token
        std::vector<float>(51865, -3.25f),                       // a vocabulary of equal logits
    };
    for (auto level : {simd::InstructionSet::portable, simd::InstructionSet::avx2}) {
        simd::limitInstructionSet(level);
        for (const auto& c : cases) {
            double mx = -INFINITY, sum = 0;
            for (float v : c) mx = std::max(mx, static_cast<double>(v));
            for (float v : c) sum += std::exp(static_cast<double>(v) - mx);
            EXPECT_NEAR(simd::logSumExp(c.data(), static_cast<int64_t>(c.size())),
                        mx + std::log(sum), 1e-5)
                << c.size() << " values, level " << static_cast<int>(level);
        }
    }
    simd::limitInstructionSet(simd::InstructionSet::avx512);
}

}  // namespace
}  // namespace vorenta::whisper
