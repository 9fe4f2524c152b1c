/*
 * Runs the network's arithmetic on a private thread pool. parallelFor publishes a job by bumping a
 * generation counter; the helpers and the caller then claim chunks through one atomic tagged with
 * that generation, and the caller waits until every chunk is counted done. linear chooses between
 * tiled sgemm for many input rows and per-row dot products for few, in both cases splitting output
 * columns among the threads. layerNorm and gelu split rows or elements the same way.
 */
#include "engines/whisper/ComputeContext.h"

#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engines/whisper/SimdKernels.h"

namespace vorenta::whisper {

namespace {

// The fewest weight rows a thread takes in the few-rows path.
constexpr int64_t kRowGroup = 8;
// Products with at least this many rows go through sgemm.
constexpr int64_t kGemmRows = 16;
// Multiply-adds below which a product runs on one thread (a wake-up costs about as much as
// this much work).
constexpr int64_t kShareWork = 1 << 16;
// How long a thread spins for the next job or the end of the current one before it sleeps.
constexpr auto kSpinTime = std::chrono::microseconds(50);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Floats in one dequantised tile of the sgemm path.
constexpr int64_t kTileFloats = 1 << 19;

}  // namespace

// Helpers take indices 1 to threads−1; index 0 is the thread calling parallelFor, and scratch_
// holds kSlots buffers per index.
ComputeContext::ComputeContext(int threads) : threads_(std::max(1, threads)) {
    blasThreadsBefore_ = openblas_get_num_threads();
    openblas_set_num_threads(1);
    scratch_.resize(static_cast<size_t>(threads_ * kSlots));
    for (int i = 1; i < threads_; ++i) workers_.emplace_back([this, i] { workerLoop(i); });
}

ComputeContext::~ComputeContext() {
    // stopping_ is set before the bump, so a helper woken by it returns instead of looking for a
    // job.
    stopping_.store(true);
    generation_.fetch_add(1);
    generation_.notify_all();
    for (auto& t : workers_) t.join();
    openblas_set_num_threads(blasThreadsBefore_);  // OpenBLAS's setting is process-wide
}

namespace {

// Waits until `value` differs from `old`: spins for about kSpinTime, then sleeps on the atomic.
template <typename T>
T awaitChange(const std::atomic<T>& value, T old) {
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (int spins = 0;; ++spins) {
        const T now = value.load(std::memory_order_acquire);
        if (now != old) return now;
        // The clock is read only every 64 spins; after about kSpinTime the thread blocks in wait()
        // and rechecks on every wake.
        if ((spins & 63) == 63 && std::chrono::steady_clock::now() >= until) break;
        pause();
    }
    for (;;) {
        value.wait(old, std::memory_order_acquire);
        const T now = value.load(std::memory_order_acquire);
        if (now != old) return now;
    }
}

}  // namespace

int64_t ComputeContext::runChunks(int thread, uint64_t generation,
                                  const std::function<void(int, int64_t, int64_t)>& fn, int64_t n,
                                  int64_t chunks) {
    int64_t ran = 0;
    for (;;) {
        // Compare-exchange raises the low 32 bits by one per claim, so each chunk index is handed
        // out once; a stale generation or an index at or past chunks ends the loop.
        uint64_t seen = claim_.load(std::memory_order_acquire);
        int64_t chunk = 0;
        do {
            chunk = static_cast<int64_t>(seen & 0xFFFFFFFFu);
            if ((seen >> 32) != (generation & 0xFFFFFFFFu) || chunk >= chunks) return ran;
        } while (!claim_.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel));
        // Chunk c covers n·c/chunks up to n·(c+1)/chunks; for example n = 10 in 3 chunks gives
        // [0,3), [3,6) and [6,10), together exactly [0, n).
        fn(thread, n * chunk / chunks, n * (chunk + 1) / chunks);
        ++ran;
    }
}

void ComputeContext::workerLoop(int index) {
    uint64_t seen = 0;
    for (;;) {
        // seen holds the last generation handled, so each new job or the stop bump wakes this
        // helper once.
        seen = awaitChange(generation_, seen);
        if (stopping_.load()) return;
        const auto* job = job_.load(std::memory_order_acquire);
        const int64_t size = jobSize_.load(std::memory_order_relaxed);
        const int64_t chunks = jobChunks_.load(std::memory_order_relaxed);
        if (!job) continue;
        const int64_t ran = runChunks(index, seen, *job, size, chunks);
        // Only the addition that brings the count to chunks wakes the owner; the owner adds its
        // own chunks in parallelFor.
        if (ran > 0 && chunksDone_.fetch_add(ran, std::memory_order_acq_rel) + ran == chunks)
            chunksDone_.notify_one();
    }
}

void ComputeContext::parallelFor(int64_t n, const std::function<void(int, int64_t, int64_t)>& fn,
                                 int64_t grain) {
    grain = std::max<int64_t>(1, grain);
    // Below two grains there is no second chunk to share, and n ≤ 0 calls nothing.
    if (threads_ == 1 || n < 2 * grain) {
        if (n > 0) fn(0, 0, n);
        return;
    }
    // A few chunks per thread, so a thread that is slowed down leaves less for the others.
    const int64_t chunks = std::min<int64_t>(n / grain, 4 * int64_t{threads_});
    // The job fields are written before claim_ and generation_ are published with release, so a
    // helper that sees the new generation also sees them.
    job_.store(&fn, std::memory_order_relaxed);
    jobSize_.store(n, std::memory_order_relaxed);
    jobChunks_.store(chunks, std::memory_order_relaxed);
    chunksDone_.store(0, std::memory_order_relaxed);
    const uint64_t generation = generation_.load(std::memory_order_relaxed) + 1;
    claim_.store((generation & 0xFFFFFFFFu) << 32, std::memory_order_release);
    generation_.store(generation, std::memory_order_release);
    generation_.notify_all();
    // The caller claims chunks too, so the job finishes even when no helper wakes in time.
    const int64_t ran = runChunks(0, generation, fn, n, chunks);
    // Returns only after every chunk is counted, because fn is reached through job_ by reference
    // and must outlive every chunk.
    int64_t done = chunksDone_.fetch_add(ran, std::memory_order_acq_rel) + ran;
    while (done != chunks) done = awaitChange(chunksDone_, done);
}

void ComputeContext::linear(const float* x, int64_t m, const GgmlTensor& w,
                            const std::vector<float>& bias, float* y) {
    const int64_t k = w.cols();
    const int64_t n = w.rows();
    // With many input rows, one dequantised tile serves every row; with fewer rows, it pays to
    // read each weight row only once.
    if (m >= kGemmRows) {
        // Each thread owns a contiguous share of the output columns (weight rows).
        parallelFor(
            n,
            [&](int part, int64_t b, int64_t e) {
                // f32 weights go to sgemm straight from the tensor, and ldc = n puts this share at
                // columns b to e of y.
                if (w.type == GgmlType::f32) {
                    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(m),
                                static_cast<int>(e - b), static_cast<int>(k), 1.0f, x,
                                static_cast<int>(k),
                                reinterpret_cast<const float*>(w.data + w.rowBytes() * b),
                                static_cast<int>(k), 0.0f, y + b, static_cast<int>(n));
                    return;
                }
                // A tile has at least 16 rows; for example, k = 1024 gives 512 rows, or 2¹⁹
                // floats.
                const int64_t tileRows = std::max<int64_t>(16, kTileFloats / k);
                auto& tile = buffer(part, 0);
                tile.resize(static_cast<size_t>(std::min(tileRows, e - b) * k));
                for (int64_t r0 = b; r0 < e; r0 += tileRows) {
                    const int64_t rows = std::min(tileRows, e - r0);
                    w.rowsToFloat(r0, rows, tile.data());
                    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(m),
                                static_cast<int>(rows), static_cast<int>(k), 1.0f, x,
                                static_cast<int>(k), tile.data(), static_cast<int>(k), 0.0f, y + r0,
                                static_cast<int>(n));
                }
            },
            16);
    } else {
        // One pass over each weight row, converted in registers, for every input row; the
        // rows are shared between the threads.
        parallelFor(
            n,
            [&](int, int64_t b, int64_t e) {
                for (int64_t r = b; r < e; ++r)
                    for (int64_t i = 0; i < m; ++i) y[i * n + r] = w.dotRow(r, x + i * k);
            },
            std::max<int64_t>(kRowGroup, kShareWork / (k * m)));
    }
    // Bias is added on the calling thread after parallelFor has returned, when every output has
    // been written.
    if (!bias.empty())
        for (int64_t i = 0; i < m; ++i)
            for (int64_t j = 0; j < n; ++j) y[i * n + j] += bias[static_cast<size_t>(j)];
}

void layerNorm(ComputeContext& ctx, float* x, int64_t rows, int64_t n,
               const std::vector<float>& gain, const std::vector<float>& bias) {
    ctx.parallelFor(
        rows,
        [&](int, int64_t b, int64_t e) {
            for (int64_t r = b; r < e; ++r) {
                float* v = x + r * n;
                // Mean and variance are summed in double to limit rounding over long rows.
                double mean = 0;
                for (int64_t i = 0; i < n; ++i) mean += v[i];
                mean /= static_cast<double>(n);
                double var = 0;
                for (int64_t i = 0; i < n; ++i) var += (v[i] - mean) * (v[i] - mean);
                var /= static_cast<double>(n);
                const float inv = static_cast<float>(1.0 / std::sqrt(var + 1e-5));
                const float mu = static_cast<float>(mean);
                for (int64_t i = 0; i < n; ++i)
                    v[i] = (v[i] - mu) * inv * gain[static_cast<size_t>(i)] +
                           bias[static_cast<size_t>(i)];
            }
        },
        std::max<int64_t>(1, (1 << 16) / n));
}

void gelu(ComputeContext& ctx, float* x, int64_t count) {
    ctx.parallelFor(
        count, [&](int, int64_t b, int64_t e) { simd::geluRow(x + b, e - b); }, 1 << 16);
}

void softmaxRow(float* x, int64_t n) {
    simd::softmaxRow(x, n);
}

}  // namespace vorenta::whisper
