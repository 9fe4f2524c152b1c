// bench_whisper [--threads N] [--widest avx2|portable] [SHAPE-TYPE…]: for each model (default:
// tiny-f16 tiny-q8_0 base-f16 base-q8_0 large-v3-turbo-q5_0 large-v3-q5_0 large-v3-f16), writes a
// random model of that shape with tools/whisper-synth into the temporary folder (removed after),
// then in a child process (so the peak memory is that model's alone) measures on N threads (default
// 2):
// - load time (map the file, check and view every tensor);
// - ms per window: the encoder over one 30 s window plus the decoder's cross-attention cache,
//   against raw cblas_sgemm running the encoder's matrix products with f32 operands already in
//   memory (the BLAS bound);
// - the CPU time of both (all threads), which a busy machine does not inflate as it does the
//   wall time;
// - ms per token: decoder steps with the key/value cache after a 3-token prefix, against one
//   streaming read, shared by the same number of threads, of the bytes a step touches: the
//   decoder's weights and the cross-attention caches (its memory-bandwidth bound);
// - the real-time factor of a minute of speech estimated from these: two windows and 240
//   decoded tokens (about 150 words, or 300 Japanese characters, per minute);
// - peak resident memory against the model file's size (limit: file + 500 MB).
// The large shapes need about 3.5 GB of temporary disk for large-v3-f16.
#include <cblas.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engines/whisper/LogMelFrontEnd.h"
#include "engines/whisper/SimdKernels.h"
#include "engines/whisper/WhisperEngine.h"

using namespace vorenta::whisper;
using Clock = std::chrono::steady_clock;

namespace {

struct Shape {
    const char* name;
    int layers, textLayers, state, heads, mels, vocab;
};
constexpr Shape kShapes[] = {{"tiny", 4, 4, 384, 6, 80, 51865},
                             {"base", 6, 6, 512, 8, 80, 51865},
                             {"large-v3", 32, 32, 1280, 20, 128, 51866},
                             {"large-v3-turbo", 32, 4, 1280, 20, 128, 51866}};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The encoder's products as sgemm calls on f32 operands: m × n × k for each.
double referenceEncoder(const WhisperHyperParameters& h) {
    const int T = h.nAudioCtx, n = h.nAudioState, heads = h.nAudioHead, hw = n / heads;
    struct Gemm {
        int m, n, k, count;
    };
    std::vector<Gemm> g = {{2 * T, n, 3 * h.nMels, 1}, {T, n, 3 * n, 1}};
    for (int l = 0; l < h.nAudioLayer; ++l) {
        g.push_back({T, n, n, 4});
        g.push_back({T, 4 * n, n, 1});
        g.push_back({T, n, 4 * n, 1});
        g.push_back({T, T, hw, heads});
        g.push_back({T, hw, T, heads});
    }
    size_t most = 0;
    for (const auto& x : g)
        most = std::max({most, static_cast<size_t>(x.m) * x.k, static_cast<size_t>(x.n) * x.k,
                         static_cast<size_t>(x.m) * x.n});
    std::vector<float> a(most, 0.01f), b(most, 0.02f), c(most);
    const auto t0 = Clock::now();
    for (const auto& x : g)
        for (int i = 0; i < x.count; ++i)
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, x.m, x.n, x.k, 1.0f, a.data(), x.k,
                        b.data(), x.k, 0.0f, c.data(), x.n);
    return seconds(t0, Clock::now());
}

// One read of `wanted` bytes (what a decoder step touches: its weights and the cross-attention
// caches) shared by `threads` threads as the engine shares it, best of five; reads at most
// 256 MB and scales, so the reference does not hold a second copy of a large model.
double referenceRead(size_t wanted, int threads) {
    const size_t bytes = std::min<size_t>(wanted, size_t{256} << 20);
    std::vector<uint64_t> src(bytes / 8, 1);
    double best = 1e9;
    std::vector<uint64_t> sums(static_cast<size_t>(threads) * 8);
    auto part = [&](int t) {
        const size_t b = src.size() * t / threads, e = src.size() * (t + 1) / threads;
        uint64_t s = 0;
        for (size_t i = b; i < e; ++i) s += src[i];
        sums[static_cast<size_t>(t) * 8] += s;
    };
    for (int r = 0; r < 5; ++r) {
        const auto t0 = Clock::now();
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; ++t) helpers.emplace_back(part, t);
        part(0);
        for (auto& h : helpers) h.join();
        best = std::min(best, seconds(t0, Clock::now()));
    }
    volatile uint64_t sink = sums[0];
    (void)sink;
    return best * static_cast<double>(wanted) / static_cast<double>(bytes);
}

void measure(const std::filesystem::path& model, const std::string& label, int outFd, int threads) {
    const auto t0 = Clock::now();
    auto engine = WhisperEngine::load(model, threads);
    const double load = seconds(t0, Clock::now());
    const auto& h = engine->file().hyper();
    std::vector<float> audio(kWindowSamples);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<float>(0.1 * std::sin(2 * M_PI * 300.0 * i / 16000.0));
    const LogMel mel = logMelSpectrogram(audio, engine->file().melFilters(), h.nMels);

    auto& ctx = engine->compute();
    const auto& net = engine->network();
    const bool large = h.nAudioState >= 1024;
    if (!large) net.startDecoder(ctx, net.encode(ctx, mel.data.data(), mel.frames, 0));  // warm-up
    const double w0 = cpuSeconds();
    const auto e0 = Clock::now();
    const EncoderOutput enc = net.encode(ctx, mel.data.data(), mel.frames, 0);
    auto state = net.startDecoder(ctx, enc);
    const double window = seconds(e0, Clock::now());
    const double cpuWindow = cpuSeconds() - w0;
    const double encoderRef = referenceEncoder(h);

    const auto& v = engine->vocabulary();
    net.decode(ctx, state, {v.startOfTranscript(), *v.languageToken("en"), v.transcribe()});
    const int steps = large ? 30 : 100;
    const double c0 = cpuSeconds();
    const auto d0 = Clock::now();
    for (int i = 0; i < steps; ++i) net.decode(ctx, state, {v.timestampBegin() + i});
    const double perToken = seconds(d0, Clock::now()) / steps;
    const double cpuPerToken = (cpuSeconds() - c0) / steps;

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double peakMB = static_cast<double>(ru.ru_maxrss) / 1024.0;
    const double fileMB = static_cast<double>(engine->file().fileSize()) / (1024.0 * 1024.0);
    size_t decoderBytes = 0;
    for (const auto& [name, t] : engine->file().tensors())
        if (name.rfind("decoder.", 0) == 0) decoderBytes += t.bytes;
    // The cross-attention keys and values, in halves, for every decoder layer.
    decoderBytes += static_cast<size_t>(h.nTextLayer) * 2 * h.nAudioCtx * h.nTextState * 2;
    const double readRef = referenceRead(decoderBytes, threads);
    const double rtf = (2 * window + 240 * perToken) / 60.0;
    char line[640];
    std::snprintf(line, sizeof line,
                  "%-20s load %.2f s | %.0f ms/window, %.0f ms CPU/window (raw sgemm %.0f ms, "
                  "ratio %.2f) | %.2f "
                  "ms/token, %.2f ms CPU/token (memory read %.2f ms, ratio %.2f) | RTF %.3f for "
                  "1 min of speech | peak %.0f MB for a %.0f MB file (limit %.0f MB)%s\n",
                  label.c_str(), load, window * 1e3, cpuWindow * 1e3, encoderRef * 1e3,
                  window / encoderRef, perToken * 1e3, cpuPerToken * 1e3, readRef * 1e3,
                  perToken / readRef, rtf, peakMB, fileMB, fileMB + 500.0,
                  peakMB <= fileMB + 500.0 ? "" : "  OVER");
    if (write(outFd, line, std::strlen(line)) < 0) std::perror("write");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> wanted(argv + 1, argv + argc);
    int threads = 2;
    std::string widest = "avx512";
    while (wanted.size() >= 2 && (wanted[0] == "--threads" || wanted[0] == "--widest")) {
        if (wanted[0] == "--threads")
            threads = std::max(1, std::atoi(wanted[1].c_str()));
        else
            widest = wanted[1];
        wanted.erase(wanted.begin(), wanted.begin() + 2);
    }
    // The loops a processor without AVX-512 (or without AVX2) would run.
    if (widest == "avx2")
        simd::limitInstructionSet(simd::InstructionSet::avx2);
    else if (widest == "portable")
        simd::limitInstructionSet(simd::InstructionSet::portable);
    if (wanted.empty())
        wanted = {"tiny-f16",      "tiny-q8_0",   "base-f16", "base-q8_0", "large-v3-turbo-q5_0",
                  "large-v3-q5_0", "large-v3-f16"};
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vorenta-bench-whisper-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    int status = 0;
    std::printf("Whisper engine, %d thread%s, loops up to %s, random weights, one 30 s window\n",
                threads, threads == 1 ? "" : "s", widest.c_str());
    std::fflush(stdout);
    for (const auto& w : wanted) {
        // The type follows the last dash; shape names hold dashes of their own.
        const auto dash = w.rfind('-');
        const std::string shapeName = dash == std::string::npos ? w : w.substr(0, dash);
        const std::string type = dash == std::string::npos ? "f16" : w.substr(dash + 1);
        const Shape* shape = nullptr;
        for (const auto& s : kShapes)
            if (shapeName == s.name) shape = &s;
        if (!shape) {
            std::fprintf(stderr, "unknown shape %s (tiny, base, large-v3, large-v3-turbo)\n",
                         shapeName.c_str());
            return 2;
        }
        const auto model = dir / (w + ".bin");
        const std::string cmd =
            std::string("/usr/bin/python3 ") + VORENTA_WHISPER_SYNTH + " '" + model.string() +
            "' --type " + type + " --layers " + std::to_string(shape->layers) + " --text-layers " +
            std::to_string(shape->textLayers) + " --state " + std::to_string(shape->state) +
            " --heads " + std::to_string(shape->heads) + " --mels " + std::to_string(shape->mels) +
            " --vocab " + std::to_string(shape->vocab) + " --audio-ctx 1500 --text-ctx 448";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "could not write %s\n", model.c_str());
            status = 1;
            continue;
        }
        int fds[2];
        if (pipe(fds) != 0) return 1;
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            try {
                measure(model, w, fds[1], threads);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", w.c_str(), e.what());
                _exit(1);
            }
            _exit(0);
        }
        close(fds[1]);
        char buf[1024];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            fwrite(buf, 1, static_cast<size_t>(n), stdout);
        close(fds[0]);
        int st = 0;
        waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) status = 1;
        std::filesystem::remove(model);
    }
    std::filesystem::remove_all(dir);
    return status;
}
