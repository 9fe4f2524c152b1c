#pragma once
// A tensor of a ggml model file, viewed in place: its bytes stay in the mapped file in their
// stored type, and rows are turned into 32-bit floats only when asked for.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorenta::whisper {

// Tensor element types of the ggml file format, by their stored code.
enum class GgmlType : int32_t {
    f32 = 0,
    f16 = 1,
    q4_0 = 2,
    q4_1 = 3,
    q5_0 = 6,
    q5_1 = 7,
    q8_0 = 8
};

// True for the codes above.
bool isKnownGgmlType(int32_t code);
// Elements per block (1 for f32 and f16, 32 for the quantised types) and bytes per block.
int64_t ggmlBlockElements(GgmlType t);
int64_t ggmlBlockBytes(GgmlType t);
const char* ggmlTypeName(GgmlType t);

// IEEE half to float, exact for every value (subnormals, infinities, NaN).
float halfToFloat(uint16_t h);
uint16_t floatToHalf(float f);  // round to nearest even

struct GgmlTensor {
    std::string name;
    GgmlType type = GgmlType::f32;
    int nDims = 0;
    std::array<int64_t, 4> ne{1, 1, 1, 1};  // ne[0] varies fastest
    const uint8_t* data = nullptr;          // inside the mapped file; not aligned in general
    size_t bytes = 0;

    int64_t elements() const { return ne[0] * ne[1] * ne[2] * ne[3]; }
    int64_t cols() const { return ne[0]; }
    int64_t rows() const { return ne[1] * ne[2] * ne[3]; }
    size_t rowBytes() const;

    // Writes rows [firstRow, firstRow + rowCount) as floats into `out` (rowCount × cols()).
    void rowsToFloat(int64_t firstRow, int64_t rowCount, float* out) const;
    // Σ x[i] · row[i] over the cols() values of row `row`, converted in registers.
    float dotRow(int64_t row, const float* x) const;
    // The whole tensor as floats (for the small tensors: biases, norms, positions).
    std::vector<float> toVector() const;
};

}  // namespace vorenta::whisper
