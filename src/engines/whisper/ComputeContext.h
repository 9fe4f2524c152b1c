#pragma once
// The arithmetic the network is built from: matrix products against weights kept in their file
// type, layer norm, GELU, softmax. All parallel work runs on the context's own threads: OpenBLAS
// is kept to one thread per call and each of our threads calls sgemm on its share of the output
// columns, so BLAS helper threads never spin against ours on a small machine. Products with many
// rows go through sgemm with the weights dequantised in tiles into a reusable per-thread scratch
// buffer; products with few rows (one decoder step) read each weight row once, converting it in
// registers inside the multiply-add loop, with the rows shared between the threads. One context
// is used by one thread at a time. Between the jobs of one step the helpers spin briefly before
// they sleep: a decoder step runs dozens of short jobs, and waking a sleeping processor for each
// costs more than the jobs themselves on a virtual machine.
#include <atomic>
#include <cstdint>
#include <functional>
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

    // Runs fn(thread, begin, end) over [0, n) cut into contiguous chunks of at least `grain`
    // items, on the calling thread and the helpers (`thread` < threads() names the one running
    // the chunk, for buffer()); returns when all chunks are done. Chunks are claimed as threads
    // come free, so a helper the system has not scheduled yet delays nothing: the caller takes
    // its chunks. Work too small to share runs on the calling thread alone.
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
    // Claims and runs chunks of job `generation` until none is left; returns how many it ran.
    int64_t runChunks(int thread, uint64_t generation,
                      const std::function<void(int, int64_t, int64_t)>& fn, int64_t n,
                      int64_t chunks);

    int threads_;
    int blasThreadsBefore_ = 1;
    std::vector<std::thread> workers_;
    // The job being run. Written by the owning thread before it publishes a new generation and
    // only after every chunk of the previous job has run; a helper that reads them late cannot
    // use them, because claim_ no longer carries the generation it saw.
    std::atomic<const std::function<void(int, int64_t, int64_t)>*> job_{nullptr};
    std::atomic<int64_t> jobSize_{0};
    std::atomic<int64_t> jobChunks_{0};
    std::atomic<int64_t> chunksDone_{0};
    // Bumped once per job (and once to stop); helpers wait on it.
    std::atomic<uint64_t> generation_{0};
    // The job's generation (high 32 bits) and its next unclaimed chunk (low 32 bits), so a
    // helper that wakes late cannot claim a chunk of a later job.
    std::atomic<uint64_t> claim_{0};
    std::atomic<bool> stopping_{false};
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
