#pragma once
// What the benchmarks share: medians of wall and CPU time, running a command, and the two-hour
// working copy that several benchmarks read (made once per build folder).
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

namespace vorenta::bench {

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
};

// CPU time of this process, in milliseconds; with `withChildren`, plus the children it waited for
// (for references that run a command).
inline double cpuNowMs(bool withChildren = false) {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    double ms = t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    if (withChildren) {
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        auto toMs = [](const timeval& v) { return v.tv_sec * 1e3 + v.tv_usec / 1e3; };
        ms += toMs(children.ru_utime) + toMs(children.ru_stime);
    }
    return ms;
}

// The median wall and CPU time of `runs` runs of `work`.
inline Timing median(int runs, const std::function<void()>& work, bool withChildren = false) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const double c0 = cpuNowMs(withChildren);
        const auto t0 = std::chrono::steady_clock::now();
        work();
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        cpu.push_back(cpuNowMs(withChildren) - c0);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

inline bool runCommand(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A two-hour working copy (AAC in M4A, 48 kHz stereo) in `dir`, made once: five minutes of pink
// noise (every 40 ms window loud enough to be searched for pitch, the costliest case) looped to
// two hours without re-encoding. Empty when ffmpeg fails.
inline std::filesystem::path twoHourWorkingCopy(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    const fs::path file = dir / "two-hours.m4a";
    if (fs::exists(file)) return file;
    fs::create_directories(dir);
    const fs::path segment = dir / "segment.m4a";
    const fs::path partial = dir / "two-hours.partial.m4a";
    std::printf("making %s (about half a minute)...\n", file.c_str());
    if (!runCommand("ffmpeg -nostdin -v error -f lavfi -i 'anoisesrc=d=300:c=pink:r=48000:a=0.3' "
                    "-ac 2 -c:a aac -b:a 128k -f ipod -y '" +
                    segment.string() + "'") ||
        !runCommand("ffmpeg -nostdin -v error -stream_loop 23 -i '" + segment.string() +
                    "' -c copy -f ipod -y '" + partial.string() + "'"))
        return {};
    fs::rename(partial, file);
    fs::remove(segment);
    return file;
}

}  // namespace vorenta::bench
