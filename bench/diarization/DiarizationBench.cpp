// Diarization quality and speed.
// Quality: synthetic conversations with known turns (tools/conversations, the "bench_" presets:
// two conversations per class, fixed seeds, voices that no test uses) are diarized with both
// methods and scored with md-eval (sctk) at a 0.25 s collar. Per class and method the table shows
// the diarization error rate and its three parts (missed speech, false alarm, speaker confusion;
// percent of the scored speaker time, overlapped speech counted per speaker) and the number of
// speakers found against the reference, per conversation. Speed: a 20-minute chunk assembled from
// the conversations is diarized with both methods on one thread; the time is reported as a
// multiple of real time and against the time of reading the same file as 16 kHz samples (measured
// in the same run). Peak memory is the process's maximum resident size.
//
// VORENTA_BENCH_CONVERSATIONS=DIR reuses conversations already built in DIR;
// VORENTA_BENCH_SKIP_SPEED=1 leaves out the speed part.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "audio/AudioFileReader.h"
#include "engines/diarization/NeuralDiarizationService.h"

using namespace vorenta;
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

void writeRttm(const fs::path& file, const std::string& name,
               const std::vector<DiarizedTurn>& turns) {
    std::ofstream out(file);
    for (const auto& t : turns) {
        std::string label = t.speakerID;
        for (char& c : label)
            if (c == ' ') c = '_';
        char line[256];
        std::snprintf(line, sizeof line, "SPEAKER %s 1 %.3f %.3f <NA> <NA> %s <NA> <NA>\n",
                      name.c_str(), t.timeRange.startSeconds(), t.timeRange.durationSeconds(),
                      label.c_str());
        out << line;
    }
}

// The error rate and its parts, percent of the scored speaker time; −1 where md-eval gave none.
struct ErrorBreakdown {
    double der = -1, missed = -1, falseAlarm = -1, confusion = -1;
};

ErrorBreakdown score(const fs::path& ref, const fs::path& hyp) {
    const std::string out = run("perl /usr/lib/sctk/bin/md-eval.pl -c 0.25 -r '" + ref.string() +
                                "' -s '" + hyp.string() + "' 2>/dev/null");
    const auto find = [&](const char* pattern) {
        std::smatch m;
        if (std::regex_search(out, m, std::regex(pattern))) return std::stod(m[1]);
        return -1.0;
    };
    ErrorBreakdown e;
    e.der = find(R"(OVERALL SPEAKER DIARIZATION ERROR = ([0-9.]+) percent)");
    e.missed = find(R"(MISSED SPEAKER TIME =\s*[0-9.]+ secs \(\s*([0-9.]+) percent)");
    e.falseAlarm = find(R"(FALARM SPEAKER TIME =\s*[0-9.]+ secs \(\s*([0-9.]+) percent)");
    e.confusion = find(R"(SPEAKER ERROR TIME =\s*[0-9.]+ secs \(\s*([0-9.]+) percent)");
    return e;
}

// Number of distinct speakers in an RTTM file.
size_t speakersIn(const fs::path& rttm) {
    std::ifstream in(rttm);
    std::set<std::string> names;
    std::string type, file, channel, start, duration, na1, na2, name, rest;
    while (in >> type >> file >> channel >> start >> duration >> na1 >> na2 >> name) {
        std::getline(in, rest);
        names.insert(name);
    }
    return names.size();
}

void append(const fs::path& from, std::ofstream& to) {
    std::ifstream in(from);
    to << in.rdbuf();
}

double seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main() {
    const fs::path source = VORENTA_SOURCE_DIR;
    fs::path dir;
    if (const char* d = std::getenv("VORENTA_BENCH_CONVERSATIONS")) {
        dir = d;
    } else {
        dir = fs::temp_directory_path() / "vorenta-bench-diarization";
        fs::create_directories(dir);
        const std::string cmd = "/usr/bin/python3 '" +
                                (source / "tools/conversations/build_conversations.py").string() +
                                "' '" + dir.string() + "' bench";
        if (std::system(cmd.c_str()) != 0) {
            std::cerr << "building the conversations failed\n";
            return 1;
        }
    }
    const std::vector<std::string> classes{"two_clean",  "three_clean", "three_pink18",
                                           "four_clean", "four_pink20", "two_overlap_brown"};
    const int perClass = 2;
    NeuralDiarizationService service(fs::temp_directory_path() / "vorenta-bench-no-models");
    std::printf("%-18s %-7s %7s %7s %7s %7s   %s\n", "class", "method", "DER", "missed", "falarm",
                "confus", "speakers found/true");
    std::vector<std::string> names;
    for (const auto& c : classes) {
        for (int m = 0; m < 2; ++m) {
            const std::string method = m == 0 ? "vbx" : "lseend";
            service.diarizationMethod = m == 0 ? DiarizationMethod::vbx : DiarizationMethod::lseend;
            const fs::path refAll = dir / (c + ".ref.rttm");
            const fs::path hypAll = dir / (c + "." + method + ".hyp.rttm");
            std::ofstream refOut(refAll), hypOut(hypAll);
            std::string counts;
            for (int i = 1; i <= perClass; ++i) {
                const std::string name = "bench_" + c + "_" + std::to_string(i);
                const fs::path wav = dir / (name + ".wav"), ref = dir / (name + ".rttm");
                if (!fs::exists(wav)) continue;
                if (m == 0) names.push_back(name);
                const fs::path hyp = dir / (name + "." + method + ".hyp.rttm");
                writeRttm(hyp, name, service.diarize(wav));
                append(ref, refOut);
                append(hyp, hypOut);
                counts +=
                    " " + std::to_string(speakersIn(hyp)) + "/" + std::to_string(speakersIn(ref));
            }
            refOut.close();
            hypOut.close();
            const auto e = score(refAll, hypAll);
            std::printf("%-18s %-7s %7.2f %7.2f %7.2f %7.2f  %s\n", c.c_str(), method.c_str(),
                        e.der, e.missed, e.falseAlarm, e.confusion, counts.c_str());
        }
    }
    if (const char* skip = std::getenv("VORENTA_BENCH_SKIP_SPEED"); skip && *skip == '1') return 0;

    // Speed: a 20-minute chunk from the conversations, end to end.
    std::vector<float> chunk;
    const size_t target = static_cast<size_t>(20 * 60 * diarization::kSampleRate);
    std::vector<std::vector<float>> parts;
    for (const auto& n : names)
        parts.push_back(readMonoSamples(dir / (n + ".wav"), diarization::kSampleRate));
    if (parts.empty()) return 1;
    for (size_t i = 0; chunk.size() < target; ++i) {
        const auto& p = parts[i % parts.size()];
        chunk.insert(chunk.end(), p.begin(),
                     p.begin() + static_cast<long>(std::min(p.size(), target - chunk.size())));
    }
    const fs::path chunkFile = dir / "chunk20min.wav";
    {
        // 16-bit WAV so the reference read and the engine's read see the same file.
        std::ofstream out(chunkFile, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t bytes = static_cast<uint32_t>(chunk.size() * 2);
        out.write("RIFF", 4);
        u32(36 + bytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(1);
        u32(16000);
        u32(32000);
        u16(2);
        u16(16);
        out.write("data", 4);
        u32(bytes);
        for (float v : chunk) {
            const auto s = static_cast<int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
            out.write(reinterpret_cast<const char*>(&s), 2);
        }
    }
    const double duration = static_cast<double>(chunk.size()) / diarization::kSampleRate;
    auto t0 = std::chrono::steady_clock::now();
    const auto samples = readMonoSamples(chunkFile, diarization::kSampleRate);
    const double readTime = seconds(t0);
    std::printf("\n20-minute chunk (%.0f s); reference: reading it as 16 kHz samples %.3f s\n",
                duration, readTime);
    for (int m = 0; m < 2; ++m) {
        service.diarizationMethod = m == 0 ? DiarizationMethod::vbx : DiarizationMethod::lseend;
        t0 = std::chrono::steady_clock::now();
        const auto turns = service.diarize(chunkFile);
        const double t = seconds(t0);
        std::printf("%-7s %7.2f s  %6.1f x real time  %6.1f x the reference read  (%zu turns)\n",
                    m == 0 ? "vbx" : "lseend", t, duration / t, t / readTime, turns.size());
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak resident memory %.0f MB (the chunk itself: %.0f MB of samples)\n",
                ru.ru_maxrss / 1024.0, chunk.size() * 4.0 / 1048576.0);
    return 0;
}
