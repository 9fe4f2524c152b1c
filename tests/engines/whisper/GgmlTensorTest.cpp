// Block dequantisation of every stored type, on hand-built blocks whose values are worked out
// here element by element from the block layouts (scale, minimum, low nibbles, high bits).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engines/whisper/GgmlTensor.h"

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

}  // namespace
}  // namespace vorenta::whisper
