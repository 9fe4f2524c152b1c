// Times the exports the user waits for:
// - makeJSON with acoustic features for 2,000 rows spread over a two-hour working copy (AAC in
//   M4A, 48 kHz stereo), against only decoding the same 2,000 ranges at the analysis rate —
//   the least the export must do; budget: at most 2× that decoding;
// - makeSRT, makeCSV, makeMarkdown and a saved-transcript write of 10,000 rows; budget 50 ms
//   each, shown against a floor measured in the same run (appending every row's speaker and
//   text to one string; for the write, writing the same bytes atomically).
// Figures are medians of several runs in CPU time of this process (the machine may be shared)
// with wall time beside them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/SegmentAudioAnalyzer.h"
#include "export/JSONExport.h"
#include "export/MarkdownExport.h"
#include "export/TextExports.h"
#include "export/TranscriptDocument.h"
#include "platform/AtomicFile.h"

#include "BenchSupport.h"

namespace fs = std::filesystem;
using namespace vorenta;

namespace {

using bench::Timing;

using bench::median;

fs::path twoHourWorkingCopy() {
    return bench::twoHourWorkingCopy(VORENTA_BENCH_FIXTURES);
}

std::vector<SpeakerSegment> makeRows(size_t count, double spacing, double length, size_t dims) {
    static const char* names[] = {"山田", "佐藤", "鈴木", "Alice"};
    std::vector<SpeakerSegment> rows(count);
    for (size_t i = 0; i < count; ++i) {
        auto& r = rows[i];
        r.id = "00000000-0000-0000-0000-" + std::to_string(100000000000 + i);
        r.speakerID = "S" + std::to_string(i % 4);
        r.speakerDisplayName = names[i % 4];
        r.detectLanguage = i % 4 == 3 ? "en" : "ja";
        r.startTime = static_cast<double>(i) * spacing + 0.0125;
        r.endTime = r.startTime + length;
        r.text = "それでは次の議題に移りますが、\"予算\"の件は来週までに確認をお願いします。";
        r.rawText = r.text;
        r.confidence = 0.5f + 0.5f * static_cast<float>(i % 7) / 7.0f;
        r.embedding.resize(dims);
        for (size_t d = 0; d < dims; ++d)
            r.embedding[d] = std::sin(static_cast<float>(i * 31 + d)) * 0.1f;
        for (int w = 0; w < 10; ++w)
            r.wordTimings.push_back(
                {"単語", r.startTime + w * length / 10, r.startTime + (w + 1) * length / 10});
    }
    return rows;
}

bool report(const char* what, const Timing& t, const Timing& ref, const char* refWhat,
            double budgetMs) {
    const bool ok = t.cpuMs <= budgetMs;
    std::printf("%-34s %8.1f ms CPU (%8.1f ms wall)  budget %5.0f ms  %s\n", what, t.cpuMs,
                t.wallMs, budgetMs, ok ? "ok" : "OVER BUDGET");
    std::printf("    ratio to %s: %.2f× (%.1f ms CPU, %.1f ms wall)\n", refWhat,
                ref.cpuMs > 0 ? t.cpuMs / ref.cpuMs : 0.0, ref.cpuMs, ref.wallMs);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // "bench_export writers" times the writers only (no two-hour fixture).
    const bool writersOnly = argc > 1 && std::string(argv[1]) == "writers";
    bool ok = true;

    // 1. Writers and the saved transcript over 10,000 rows.
    // The diarization engine's embeddings have 16 values (its statistics 40); 64 leaves room.
    const auto rows = makeRows(10000, 4.0, 3.5, 64);
    ExportContext ctx;
    ctx.sourceFile = "/recordings/meeting.m4a";
    ctx.totalAudioDuration = 40000;
    size_t sink = 0;
    const Timing floor = median(7, [&] {
        std::string s;
        for (const auto& r : rows) {
            s += r.speakerDisplayName;
            s += r.text;
        }
        sink += s.size();
    });
    const Timing srt = median(7, [&] { sink += makeSRT(rows).size(); });
    const Timing csv = median(7, [&] { sink += makeCSV(rows).size(); });
    MarkdownRequest md;
    md.date = "2026-12-12";
    md.tags = {"transcript"};
    const Timing markdown = median(7, [&] { sink += makeMarkdown(rows, ctx, md).size(); });
    ok &= report("makeSRT, 10,000 rows", srt, floor, "appending speaker+text", 50);
    ok &= report("makeCSV, 10,000 rows", csv, floor, "appending speaker+text", 50);
    ok &= report("makeMarkdown, 10,000 rows", markdown, floor, "appending speaker+text", 50);

    TranscriptDocument doc;
    doc.sourcePath = ctx.sourceFile;
    doc.totalAudioDuration = ctx.totalAudioDuration;
    doc.segments = rows;
    const fs::path dir = fs::temp_directory_path() / "vorenta-bench-export";
    fs::create_directories(dir);
    const fs::path file = dir / "bench.vorenta.json";
    const std::string rendered = renderTranscriptDocument(doc);
    const Timing plainWrite =
        median(7, [&] { writeFileAtomically(dir / "plain.vorenta.json", rendered); });
    const Timing save = median(7, [&] { writeTranscriptDocument(file, doc); });
    std::printf("(saved transcript: %.1f MB, 64-value embeddings, 10 word timings per row)\n",
                static_cast<double>(rendered.size()) / 1e6);
    ok &= report("saved transcript write, 10,000 rows", save, plainWrite,
                 "writing the same bytes atomically", 50);
    fs::remove_all(dir);

    if (writersOnly) return ok ? 0 : 1;

    // 2. The JSON export with acoustic features against decoding the same ranges.
    const fs::path audio = twoHourWorkingCopy();
    if (audio.empty()) {
        std::printf("could not make the two-hour working copy with ffmpeg\n");
        return 1;
    }
    const auto jsonRows = makeRows(2000, 3.6, 2.0, 0);  // 2,000 rows over 7,200 s
    ExportContext audioCtx;
    audioCtx.workingAudio = audio;
    audioCtx.totalAudioDuration = 7200;
    JSONExportRequest req;
    req.includeAudioMetadata = true;
    const Timing decodeOnly = median(3, [&] {
        SegmentAudioAnalyzer::Reader reader(audio);
        for (const auto& r : jsonRows)
            sink += reader
                        .decode(MediaTimeRange::fromSeconds(r.startTime, r.endTime - r.startTime),
                                16000)
                        .samples.size();
    });
    const Timing json = median(3, [&] { sink += makeJSON(jsonRows, audioCtx, req)->size(); });
    const double ratio = json.cpuMs / decodeOnly.cpuMs;
    const bool jsonOk = ratio <= 2.0;
    std::printf("%-34s %8.1f ms CPU (%8.1f ms wall)\n", "makeJSON + features, 2,000 rows/2 h",
                json.cpuMs, json.wallMs);
    std::printf("    ratio to decoding the same ranges: %.2f× (%.1f ms CPU)  budget 2.00×  %s\n",
                ratio, decodeOnly.cpuMs, jsonOk ? "ok" : "OVER BUDGET");
    ok &= jsonOk;
    std::printf("(checksum %zu)\n", sink);
    return ok ? 0 : 1;
}
