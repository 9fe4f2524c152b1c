// The run's own cost: a recording goes through the whole controller run (working copy, chunk
// files, diarization merge and linking, per-turn decoding, text clean-up, joining, re-evaluation)
// with engines that answer at once, so what is measured is everything but the engines.
//
//   bench_run                 two-hour and 20-minute runs in child processes, report
//   bench_run --child FILE    one run over FILE; prints its timing split
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "audio/AudioFileReader.h"
#include "core/TranscriptionViewModel.h"
#include "platform/ProcessSetup.h"

namespace fs = std::filesystem;
using namespace vorenta;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds elapsed on the steady clock since t.
double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The real audio layer with a stopwatch per operation.
class TimedAudio final : public RunAudio {
public:
    // Forwards every call to the real audio layer and times only three of them.
    explicit TimedAudio(std::shared_ptr<RunAudio> real) : real_(std::move(real)) {}
    // These totals add up every call during one run. child reads them once the run has finished.
    double prepare = 0, exporting = 0, decoding = 0;
    // The timed span covers the whole real call, including any progress callbacks made inside it.
    std::filesystem::path prepareAudio(const fs::path& s, bool r, const MediaProgress& p) override {
        const auto t = Clock::now();
        auto out = real_->prepareAudio(s, r, p);
        prepare += since(t);
        return out;
    }
    // Not timed, so its cost ends up in the report's "the rest".
    double durationSeconds(const fs::path& f) override { return real_->durationSeconds(f); }
    ChunkExport exportChunk(const fs::path& s, const MediaTimeRange& r, int i) override {
        const auto t = Clock::now();
        auto out = real_->exportChunk(s, r, i);
        exporting += since(t);
        return out;
    }
    std::vector<float> decodeMonoPCM(const fs::path& f, const MediaTimeRange& r,
                                     int rate) override {
        const auto t = Clock::now();
        auto out = real_->decodeMonoPCM(f, r, rate);
        decoding += since(t);
        return out;
    }
    // Always reports no playback file, whatever the real layer would give.
    std::optional<fs::path> playbackFile() override { return std::nullopt; }

private:
    std::shared_ptr<RunAudio> real_;
};

// Two speakers taking 8-second turns over the whole chunk, answered at once.
class InstantDiarizer final : public DiarizationService {
public:
    // Turns start at 0.5 s and every 8 s after, each 7 s long and clipped to the length; a new
    // turn needs more than 1 s left. For a 20 s chunk: 0.5–7.5, 8.5–15.5 and 16.5–20.0.
    std::vector<DiarizedTurn> diarize(const fs::path& file) override {
        const double length = mediaDurationSeconds(file);
        std::vector<DiarizedTurn> turns;
        int k = 0;
        for (double s = 0.5; s + 1 < length; s += 8, ++k) {
            const double e = std::min(s + 7.0, length);
            // A 192-value vector with index 0 or 1 raised, so the two alternating labels get two
            // distinct embeddings.
            std::vector<float> voice(192, 0.01f);
            voice[k % 2] = 1.0f;
            turns.push_back(
                {k % 2 ? "Person 2" : "Person 1", voice, MediaTimeRange::fromSeconds(s, e - s)});
        }
        return turns;
    }
    // Picks the raised index from the parity of the sample count, so it only ever returns one of
    // the two diarize vectors.
    std::vector<float> extractEmbedding(const std::vector<float>& samples) noexcept override {
        std::vector<float> voice(192, 0.01f);
        voice[samples.size() % 2] = 1.0f;
        return voice;
    }
};

class InstantTranscriber final : public TranscriptionService {
public:
    bool usesWhisperEngine() const override { return true; }
    // Ignores the samples. It returns one segment spanning the range's duration d, with three
    // words covering 0–d/4, d/4–d/2 and d/2–d, and language "ja"; for d = 7 these are 0–1.75,
    // 1.75–3.5 and 3.5–7.
    TranscriptionResult transcribe(const std::vector<float>&, const MediaTimeRange& r, bool,
                                   const std::string&, double) override {
        const double d = r.durationSeconds();
        return {{{"今日は会議の議題について確認しますそれから予算の話をします",
                  0,
                  d,
                  {{"今日", 0, d / 4}, {"会議", d / 4, d / 2}, {"予算", d / 2, d}}}},
                std::string("ja")};
    }
};

// Each call hands out a fresh instant engine, so no state carries between chunks.
class InstantEngines final : public EngineFactory {
public:
    std::unique_ptr<TranscriptionService> makeTranscriber(const TranscriptionSettings&) override {
        return std::make_unique<InstantTranscriber>();
    }
    std::unique_ptr<DiarizationService> makeDiarizer(const TranscriptionSettings&) override {
        return std::make_unique<InstantDiarizer>();
    }
};

// Runs one whole controller run in this process and prints its timing split on stdout.
int child(const fs::path& file) {
    QueueExecutor executor;
    // The real audio layer from makeRunServices, wrapped so its three costly operations are timed.
    auto audio = std::make_shared<TimedAudio>(makeRunServices().audio);
    TranscriptionSettings settings;  // the defaults: 20-minute chunks, splitting, re-evaluation
    ViewModelDependencies deps{
        executor,  {audio, std::make_shared<InstantEngines>(), makeRunServices().text},
        nullptr,   nullptr,
        nullptr,   settings,
        fs::path()};
    TranscriptionViewModel vm(std::move(deps), nullptr, nullptr);
    const auto t = Clock::now();
    vm.setSelectedURL(file);
    vm.transcribeSelectedFile();
    while (vm.isRunning()) executor.runFor(std::chrono::milliseconds(50));
    const double total = since(t);
    // Any progress text other than this exact string counts as a failed run, and the text is
    // printed.
    if (vm.progressText() != "完了") {
        std::cerr << "run failed: " << vm.progressText() << "\n";
        return 1;
    }
    // Five space-separated fields, read back by the sscanf in runChild in the same order. Both
    // sides must change together.
    std::printf("%f %f %f %f %zu\n", total, audio->prepare, audio->exporting, audio->decoding,
                vm.segments().size());
    vm.setSelectedURL(std::nullopt);
    return 0;
}

// ok stays false unless the child exits with status 0 and all five fields parse.
struct ChildResult {
    double total = 0, prepare = 0, exporting = 0, decoding = 0;
    size_t rows = 0;
    // Filled from ru_maxrss, which Linux reports in kilobytes.
    long peakKiB = 0;
    bool ok = false;
};

// Re-executes this binary with --child so each run gets its own process, and its peak memory is
// measured apart from the other run's.
ChildResult runChild(const std::string& self, const fs::path& file) {
    ChildResult r;
    int pipefd[2];
    if (pipe(pipefd) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's stdout goes into the pipe; stderr stays on the terminal so a failure message
        // stays visible.
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        execl(self.c_str(), self.c_str(), "--child", file.c_str(), nullptr);
        // Reached only if exec fails. _exit skips the forked copy's exit handlers, and the nonzero
        // status leaves ok false.
        _exit(127);
    }
    // The parent must close its copy of the write end, or read would never see end of file.
    close(pipefd[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 returns both the exit status and the resource usage of this one child.
    wait4(pid, &status, 0, &usage);
    r.peakKiB = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(out.c_str(), "%lf %lf %lf %lf %zu", &r.total, &r.prepare, &r.exporting,
                       &r.decoding, &r.rows) == 5;
    return r;
}

// Returns -1 on a nonzero exit; the printed ratio checks for that.
double timeCommand(const std::string& cmd) {
    const auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return since(t);
}

// The file name carries the duration, so each length is generated once and then reused.
fs::path fixture(const fs::path& dir, int seconds) {
    const fs::path file = dir / ("meeting_" + std::to_string(seconds) + "s.wav");
    // An existing file is used as it is, without checking its contents.
    if (fs::exists(file)) return file;
    // Speech-like level changes over noise, 16 kHz mono.
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i \"anoisesrc=color=pink:sample_rate=16000:"
        "amplitude=0.2:duration=" +
        std::to_string(seconds) +
        "\" -af \"volume='0.3+0.7*gt(sin(2*PI*t/7),0)':eval=frame\" -ac 1 " + file.string();
    // A failed ffmpeg ends the whole program with status 1.
    if (std::system(cmd.c_str()) != 0) {
        std::cerr << "ffmpeg failed to make " << file << "\n";
        std::exit(1);
    }
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    // Called first, so the parent and child modes start with the same setting.
    vorenta::useFixedMmapThreshold();
    if (argc == 3 && std::string(argv[1]) == "--child") return child(argv[2]);
    const fs::path dir = VORENTA_BENCH_FIXTURES;
    fs::create_directories(dir);
    // The child is started from this resolved path.
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    const fs::path longFile = fixture(dir, 7200);
    const fs::path shortFile = fixture(dir, 1200);
    // Short run first, then the long one, each in its own child process.
    const auto small = runChild(self, shortFile);
    const auto big = runChild(self, longFile);
    if (!small.ok || !big.ok) {
        std::cerr << "a run failed\n";
        return 1;
    }
    // Reference: ffmpeg encoding the same recording once to AAC in M4A, the work of one copy.
    const fs::path ref = dir / "reference.m4a";
    // If ffmpeg fails this is -1, and the ratio below prints as 0.
    const double ffmpeg = timeCommand("ffmpeg -nostdin -v error -y -i " + longFile.string() +
                                      " -vn -c:a aac " + ref.string());
    fs::remove(ref);

    // Example: 108 s of run time over 7200 s of audio gives 0.015, which is 1.5 %. The 3 % limit
    // allows 216 s.
    const double share = big.total / 7200.0;
    std::printf("two-hour run: %.1f s total = %.2f %% of the audio (limit 3 %%), %zu rows\n",
                big.total, share * 100, big.rows);
    // "The rest" is the total minus the three timed audio operations.
    std::printf(
        "  preparation %.1f s (%.0f %%), chunk export %.1f s (%.0f %%), decoding %.1f s "
        "(%.0f %%), the rest %.1f s\n",
        big.prepare, 100 * big.prepare / big.total, big.exporting, 100 * big.exporting / big.total,
        big.decoding, 100 * big.decoding / big.total,
        big.total - big.prepare - big.exporting - big.decoding);
    std::printf("  against ffmpeg encoding the recording once: %.1f s, ratio %.2f\n", ffmpeg,
                ffmpeg > 0 ? big.total / ffmpeg : 0.0);
    // Example: 240,000 KiB against 220,000 KiB gives 1.09, under the 1.2 limit.
    const double memory = static_cast<double>(big.peakKiB) / static_cast<double>(small.peakKiB);
    std::printf("peak memory: two hours %ld KiB, 20 minutes %ld KiB, ratio %.2f (limit 1.2)\n",
                big.peakKiB, small.peakKiB, memory);
    // Both the time share and the memory ratio must be within their limits for status 0.
    return share <= 0.03 && memory <= 1.2 ? 0 : 1;
}
