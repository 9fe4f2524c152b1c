#pragma once
// The arithmetic the network is built from: matrix products against weights kept in their file
// type, layer norm, GELU, softmax. All parallel work runs on the context's own threads: OpenBLAS
// is kept to one thread per call and each of our threads calls sgemm on its share of the output
// columns, so BLAS helper threads never spin against ours on a small machine. Products with many
// rows go through sgemm with the weights dequantised in tiles into a reusable per-thread scratch
// buffer; products with few rows (one decoder step) read each weight row once, converting it in
// registers inside the multiply-add loop, with the rows shared between the threads. One context
// is used by one thread at a time.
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
    // `threads` ≥ 1: the context starts threads − 1 helpers of its own (OpenBLAS is set to one
    // thread per call; our threads call it side by side, and the setting is restored when the
    // context ends).
    explicit ComputeContext(int threads);
    ~ComputeContext();
    ComputeContext(const ComputeContext&) = delete;
    ComputeContext& operator=(const ComputeContext&) = delete;

    int threads() const { return threads_; }

    // Runs fn(part, begin, end) over [0, n) cut into at most threads() contiguous parts of at
    // least `grain` items, on the calling thread and the helpers; returns when all parts are
    // done. Work too small to share runs on the calling thread alone: waking a helper costs more
    // than it saves when the machine is busy.
    void parallelFor(int64_t n, const std::function<void(int, int64_t, int64_t)>& fn,
                     int64_t grain = 1);

    // y (m × n) = x (m × k) · Wᵀ + bias, where W is a tensor of n rows of k values and bias is
    // empty or n values.
    void linear(const float* x, int64_t m, const GgmlTensor& w, const std::vector<float>& bias,
                float* y);

    // A per-thread buffer for callers of parallelFor (`part` as passed to fn); slot 0 is used
    // by linear().
    std::vector<float>& buffer(int part, int slot) {
        return scratch_[static_cast<size_t>(part * kSlots + slot)];
    }
    static constexpr int kSlots = 3;

private:
    void workerLoop(int index);

    int threads_;
    int blasThreadsBefore_ = 1;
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
void layerNorm(ComputeContext& ctx, float* x, int64_t rows, int64_t n,
               const std::vector<float>& gain, const std::vector<float>& bias);
// Exact GELU, x · Φ(x), in place.
void gelu(ComputeContext& ctx, float* x, int64_t count);
// In place softmax of one row.
void softmaxRow(float* x, int64_t n);

}  // namespace vorenta::whisper
