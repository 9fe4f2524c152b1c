// Speed and memory of the audio subsystem on a 60-minute stereo 44.1 kHz AAC recording
// (VORENTA_BENCH_MINUTES shortens it). Every figure is a ratio against a reference measured in
// the same run, in CPU seconds (wall times are printed too); the process exits non-zero when a
// limit is missed.
//
//   prepareAudio / `ffmpeg -i src -vn -c:a aac -b:a 128k out.m4a`            limit 1.10
//   decodeMonoPCM of 10 s at minute 55 / decoding the whole file at 16 kHz  limit 0.02
//   noise suppression, stereo 48 kHz, one core: audio seconds / CPU seconds  limit >= 50
//   peak memory of denoiseAudio on the whole file above the baseline          limit 64 MB
//   analyzeSegment of 10 s / the 20 ms budget (and against decodeMonoPCM of the same 10 s)
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "audio/AudioExporter.h"
#include "audio/MediaInput.h"
#include "audio/SegmentAudioAnalyzer.h"
#include "audio/SpeexNoiseSuppressor.h"

namespace fs = std::filesystem;
using namespace vorenta;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time of this process (or of its finished children): the machine may be shared, and CPU
// time compares the work itself.
double cpuSeconds(int who = RUSAGE_SELF) {
    if (who == RUSAGE_SELF) {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);  // nanoseconds, not scheduler ticks
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(k, 0) == 0) return std::atol(line.c_str() + k.size());
    }
    return -1;
}

// Resets the peak resident size so that VmHWM measures only what follows.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

int run(const std::string& cmd) {
    return std::system(cmd.c_str());
}

bool allOk = true;

void report(const char* what, double value, const char* relation, double limit,
            const std::string& detail) {
    const bool ok = std::string(relation) == "<=" ? value <= limit : value >= limit;
    allOk = allOk && ok;
    std::printf("%-44s %10.4f  (limit %s %.2f)  %s   %s\n", what, value, relation, limit,
                ok ? "ok" : "MISSED", detail.c_str());
    std::fflush(stdout);
}

}  // namespace

int main() {
    const char* env = std::getenv("VORENTA_BENCH_MINUTES");
    const int minutes = env ? std::max(1, std::atoi(env)) : 60;
    const double seconds = minutes * 60.0;
    const fs::path dir = VORENTA_BENCH_FIXTURES;
    fs::create_directories(dir);
    const fs::path work = dir / ("run" + std::to_string(::getpid()));
    fs::create_directories(work);
    setenv("TMPDIR", work.c_str(), 1);

    // A tone in the left channel, noise in the right: something for the encoder and suppressor.
    const fs::path source = dir / ("recording-" + std::to_string(minutes) + "min.m4a");
    if (!fs::exists(source)) {
        std::printf("making the %d-minute recording...\n", minutes);
        std::fflush(stdout);
        const std::string d = std::to_string(int(seconds));
        if (run("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=220:sample_rate=44100:"
                "duration=" +
                d + " -f lavfi -i anoisesrc=r=44100:a=0.05:d=" + d +
                " -filter_complex \"[0][1]amerge=inputs=2\" -c:a aac -b:a 128k " +
                (dir / "part.m4a").string()) != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        fs::rename(dir / "part.m4a", source);
    }

    // 1. The working copy against the command line doing the same conversion.
    {
        double t0 = now();
        double c0 = cpuSeconds(RUSAGE_CHILDREN);
        if (run("ffmpeg -v error -nostdin -y -i " + source.string() + " -vn -c:a aac -b:a 128k " +
                (work / "cli.m4a").string()) != 0) {
            return 1;
        }
        const double cliWall = now() - t0;
        const double cli = cpuSeconds(RUSAGE_CHILDREN) - c0;
        t0 = now();
        c0 = cpuSeconds();
        const fs::path copy = AudioExporter::prepareAudio(source, false);
        const double ours = cpuSeconds() - c0;
        const double oursWall = now() - t0;
        char detail[160];
        std::snprintf(detail, sizeof detail, "CPU ours %.2f s, ffmpeg %.2f s (wall %.1f / %.1f s)",
                      ours, cli, oursWall, cliWall);
        report("prepareAudio / ffmpeg CLI", ours / cli, "<=", 1.10, detail);
        fs::remove(work / "cli.m4a");
        fs::remove(copy);
    }

    // 2. Ten seconds at minute 55 against decoding the whole file at the same rate.
    {
        const double at = std::min(55.0 * 60.0, seconds - 10.0);
        double c0 = cpuSeconds();
        audio::MediaInput input(source);
        int64_t frames = 0;
        audio::decodePcm(input, 0.0, std::numeric_limits<double>::infinity(),
                         audio::PcmFormat{16000, 1, false},
                         [&](const uint8_t* const*, int n, int) { frames += n; });
        const double whole = cpuSeconds() - c0;
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            c0 = cpuSeconds();
            const auto part =
                AudioExporter::decodeMonoPCM(source, MediaTimeRange::fromSeconds(at, 10.0), 16000);
            best = std::min(best, cpuSeconds() - c0);
            if (part.size() != 160000) return 1;
        }
        char detail[128];
        std::snprintf(detail, sizeof detail, "CPU range %.1f ms, whole %.2f s (%lld samples)",
                      best * 1e3, whole, static_cast<long long>(frames));
        // The 2 % limit is for the hour-long file; a shorter one is a larger share of its whole.
        report("decodeMonoPCM 10 s / whole decode", best / whole,
               "<=", std::min(1.0, 0.02 * 60.0 / minutes), detail);
    }

    // 3. Noise suppression speed on one core: 60 s of stereo 48 kHz in 4800-frame blocks.
    {
        std::mt19937 gen(7);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        const size_t n = 48000 * 60;
        std::vector<float> left(n), right(n);
        for (size_t i = 0; i < n; ++i) {
            left[i] = 0.3f * std::sin(float(i) * 0.0288f) + noise(gen);
            right[i] = noise(gen);
        }
        SpeexNoiseSuppressor l, r;
        const double c0 = cpuSeconds();
        size_t out = 0;
        for (size_t pos = 0; pos < n; pos += 4800) {
            const size_t len = std::min<size_t>(4800, n - pos);
            out += l.process({left.data() + pos, len}).size();
            out += r.process({right.data() + pos, len}).size();
        }
        out += l.flush().size() + r.flush().size();
        const double cpu = cpuSeconds() - c0;
        char detail[128];
        std::snprintf(detail, sizeof detail, "60 s stereo in %.3f s CPU (%zu samples)", cpu, out);
        report("noise suppression x real time", 60.0 / cpu, ">=", 50.0, detail);
    }

    // 4. Peak memory of denoising the whole recording, and its speed against real time.
    {
        const long baseline = statusKb("VmRSS");
        resetPeak();
        const double c0 = cpuSeconds();
        const double t0 = now();
        const fs::path denoised = AudioExporter::denoiseAudio(source);
        const double wall = now() - t0;
        const double cpu = cpuSeconds() - c0;
        const long peak = statusKb("VmHWM");
        char detail[160];
        std::snprintf(detail, sizeof detail,
                      "baseline %ld MB, peak %ld MB; %.1f s wall, %.1f s CPU = %.0fx real time",
                      baseline / 1024, peak / 1024, wall, cpu, seconds / cpu);
        report("denoiseAudio peak MB above baseline", double(peak - baseline) / 1024.0, "<=", 64.0,
               detail);
        fs::remove(denoised);
    }

    // 5. Acoustic analysis of a 10-second segment.
    {
        const auto range = MediaTimeRange::fromSeconds(std::min(1800.0, seconds / 2), 10.0);
        std::vector<double> analyze, decode;
        for (int i = 0; i < 9; ++i) {
            double c0 = cpuSeconds();
            const auto f = SegmentAudioAnalyzer::analyzeSegment(source, range, 16000);
            analyze.push_back(cpuSeconds() - c0);
            if (!f.energyMean) return 1;
            c0 = cpuSeconds();
            AudioExporter::decodeMonoPCM(source, range, 16000);
            decode.push_back(cpuSeconds() - c0);
        }
        std::sort(analyze.begin(), analyze.end());
        std::sort(decode.begin(), decode.end());
        const double a = analyze[analyze.size() / 2], d = decode[decode.size() / 2];
        char detail[128];
        std::snprintf(detail, sizeof detail, "median CPU %.2f ms; %.2fx decodeMonoPCM of the range",
                      a * 1e3, a / d);
        report("analyzeSegment 10 s / 20 ms budget", a / 0.020, "<=", 1.0, detail);
    }

    fs::remove_all(work);
    return allOk ? 0 : 1;
}
