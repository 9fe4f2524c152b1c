// Times the editor's work that runs while the user waits:
// - the peaks of a 10-second window of a two-hour working copy (AAC in M4A, 48 kHz stereo),
//   against the ffmpeg command decoding the same window to raw samples;
// - the snapshot hash and the major speaker names over 20,000 rows, against one pass hashing
//   every row's text (the least any function reading the rows must do).
// Each figure is the median of several runs, as wall time and as CPU time (the machine may be
// shared, and CPU time is what the work itself costs); budgets, on CPU time: peaks 30 ms, hash
// and names 5 ms each.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editor/TableRows.h"
#include "editor/WaveformPeaks.h"

#include "BenchSupport.h"

namespace fs = std::filesystem;
using namespace vorenta;

namespace {

using bench::Timing;

// CPU time includes the commands a reference runs.
Timing median(int runs, const std::function<void()>& work) {
    return bench::median(runs, work, /*withChildren=*/true);
}

bool run(const std::string& command) {
    return bench::runCommand(command);
}

fs::path twoHourWorkingCopy() {
    return bench::twoHourWorkingCopy(VORENTA_BENCH_FIXTURES);
}

std::vector<SpeakerSegment> manyRows(size_t n) {
    std::vector<SpeakerSegment> rows;
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        SpeakerSegment r = SpeakerSegment::make();
        r.speakerID = "Person " + std::to_string(i % 12);
        r.speakerDisplayName = "話者" + std::to_string((i * 7) % 12);
        r.startTime = static_cast<double>(i) * 3;
        r.endTime = r.startTime + 2.5;
        r.text = "これは" + std::to_string(i) + "番目の発言で、会議の議題について話しています。";
        r.rawText = r.text;
        r.confidence = 0.5f + static_cast<float>(i % 50) / 100;
        rows.push_back(std::move(r));
    }
    return rows;
}

// Prints the figure and its ratio to the reference; true when the CPU time meets the budget.
bool report(const char* what, Timing t, Timing reference, const char* referenceName,
            double budgetMs) {
    const bool met = t.cpuMs <= budgetMs;
    std::printf("%-32s wall %8.3f ms (%5.2f× %s), cpu %8.3f ms (%5.2f×); budget %.0f ms: %s\n",
                what, t.wallMs, t.wallMs / reference.wallMs, referenceName, t.cpuMs,
                t.cpuMs / reference.cpuMs, budgetMs, met ? "met" : "MISSED");
    return met;
}

}  // namespace

int main() {
    int status = 0;

    const fs::path copy = twoHourWorkingCopy();
    if (copy.empty()) {
        std::printf("could not make the two-hour working copy with ffmpeg\n");
        status = 1;
    } else {
        const double duration = editor::loadFileDuration(copy);
        // Windows spread over the file, so no run profits from the previous one's position.
        int k = 0;
        size_t buckets = 0;
        const Timing peaks = median(9, [&] {
            const double start = 600.0 + 700.0 * (k++ % 9);
            buckets = editor::loadPeaks(copy, 240, start, start + 10).size();
        });
        k = 0;
        const Timing ffmpeg = median(5, [&] {
            const double start = 600.0 + 700.0 * (k++ % 9);
            run("ffmpeg -nostdin -v error -ss " + std::to_string(start) + " -t 10 -i '" +
                copy.string() + "' -f f32le -y /dev/null");
        });
        std::printf("working copy: %.0f s, %zu buckets per window\n", duration, buckets);
        if (!report("loadPeaks, 10 s of 2 h", peaks, ffmpeg, "ffmpeg CLI, same window", 30) ||
            buckets != 240)
            status = 1;
    }

    const auto rows = manyRows(20000);
    size_t sink = 0;
    const Timing reference = median(21, [&] {
        for (const auto& r : rows) sink += std::hash<std::string>{}(r.text);
    });
    const Timing hash = median(21, [&] { sink += editor::snapshotHash(rows); });
    const Timing names = median(21, [&] { sink += editor::majorSpeakerNames(rows).size(); });
    if (!report("snapshotHash, 20,000 rows", hash, reference, "hashing the texts", 5)) status = 1;
    if (!report("majorSpeakerNames, 20,000 rows", names, reference, "hashing the texts", 5))
        status = 1;
    std::printf("(%zu)\n", sink % 10);
    return status;
}
