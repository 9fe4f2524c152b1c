#pragma once
// The arithmetic the network is built from: matrix products against weights kept in their file
// type, layer norm, GELU, softmax. Products with many rows go through OpenBLAS (sgemm) with the
// weights dequantised in tiles into a reusable scratch buffer; products with few rows (one
// decoder step) run as fused dequantise-and-dot loops split over the context's threads, so no
// weight is ever copied whole. One context is used by one thread at a time.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engines/whisper/GgmlTensor.h"

namespace vorenta::whisper {

class ComputeContext {
public:
    // `threads` ≥ 1: OpenBLAS is set to this many threads and the context starts threads − 1
    // helpers of its own.
    explicit ComputeContext(int threads);
    ~ComputeContext();
    ComputeContext(const ComputeContext&) = delete;
    ComputeContext& operator=(const ComputeContext&) = delete;

    int threads() const { return threads_; }

    // Runs fn(part, begin, end) over [0, n) cut into at most threads() contiguous parts, on the
    // calling thread and the helpers; returns when all parts are done.
    void parallelFor(int64_t n, const std::function<void(int, int64_t, int64_t)>& fn);

    // y (m × n) = x (m × k) · Wᵀ + bias, where W is a tensor of n rows of k values and bias is
    // empty or n values.
    void linear(const float* x, int64_t m, const GgmlTensor& w, const std::vector<float>& bias,
                float* y);

private:
    void workerLoop(int index);

    int threads_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int, int64_t, int64_t)>* job_ = nullptr;
    int64_t jobSize_ = 0;
    uint64_t generation_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
    std::vector<std::vector<float>> scratch_;  // one per thread
};

// In place over rows of `n` values: (x − mean) / sqrt(var + 1e-5) · gain + bias.
void layerNorm(float* x, int64_t rows, int64_t n, const std::vector<float>& gain,
               const std::vector<float>& bias);
// Exact GELU, x · Φ(x), in place.
void gelu(float* x, int64_t count);
// In place softmax of one row.
void softmaxRow(float* x, int64_t n);

}  // namespace vorenta::whisper
