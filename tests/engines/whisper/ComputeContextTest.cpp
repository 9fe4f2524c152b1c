// The compute threads: every item of a shared loop runs exactly once on a known thread, also
// when a helper is slow to start and when jobs follow each other quickly (a helper waking late
// must not run a chunk of a job that has ended or of the next one).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engines/whisper/ComputeContext.h"

namespace vorenta::whisper {
namespace {

TEST(ComputeContextTest, EveryItemRunsOnceOnAThreadOfTheContext) {
    struct Case {
        int threads;
        int64_t n, grain;
        bool slowHelper;  // thread 1 stalls in its first chunk
    } cases[] = {
        {1, 100, 1, false}, {2, 1, 1, false},     {2, 3, 2, false},     {2, 1000, 1, false},
        {2, 1000, 7, true}, {3, 10001, 16, true}, {2, 51865, 8, false},
    };
    for (const auto& c : cases) {
        ComputeContext ctx(c.threads);
        std::vector<std::atomic<int>> hits(static_cast<size_t>(c.n));
        std::atomic<bool> badThread{false}, stalled{false};
        ctx.parallelFor(
            c.n,
            [&](int thread, int64_t b, int64_t e) {
                if (thread < 0 || thread >= c.threads) badThread = true;
                if (c.slowHelper && thread == 1 && !stalled.exchange(true))
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                for (int64_t i = b; i < e; ++i) ++hits[static_cast<size_t>(i)];
            },
            c.grain);
        EXPECT_FALSE(badThread) << c.n;
        for (int64_t i = 0; i < c.n; ++i)
            ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1) << "item " << i << " of " << c.n;
    }
}

TEST(ComputeContextTest, BackToBackJobsNeverMix) {
    ComputeContext ctx(2);
    std::vector<int64_t> sums(2000, 0);
    for (size_t job = 0; job < sums.size(); ++job) {
        std::vector<std::atomic<int64_t>> local(1);
        ctx.parallelFor(
            64, [&](int, int64_t b, int64_t e) { local[0] += (e - b) * static_cast<int64_t>(job); },
            1);
        sums[job] = local[0].load();
    }
    for (size_t job = 0; job < sums.size(); ++job)
        ASSERT_EQ(sums[job], 64 * static_cast<int64_t>(job)) << "job " << job;
}

}  // namespace
}  // namespace vorenta::whisper
