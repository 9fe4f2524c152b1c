// Word error rate of the system recogniser on the bundled sample meeting, scored with sclite:
// every reference turn recognised on its own (what the run does after diarization) against the
// whole recording decoded at once. Prints both rates and their ratio, and the time per audio
// second of each.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/AudioFileReader.h"
#include "engines/speech/AppleSpeechTranscriptionService.h"

namespace fs = std::filesystem;
using namespace vorenta;

namespace {

// One line of meeting.txt, split into speaker, start, end and text.
struct Turn {
    std::string speaker;
    double start = 0, end = 0;
    std::string text;
};

std::vector<Turn> readTurns(const fs::path& file) {
    std::vector<Turn> turns;
    std::ifstream in(file);
    std::string line;
    // std::stod throws on a line whose start or end field is empty or not a number, so every line
    // must carry both.
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        Turn t;
        std::string start, end;
        std::getline(ss, t.speaker, '\t');
        std::getline(ss, start, '\t');
        std::getline(ss, end, '\t');
        // The text is the rest of the line, tabs included.
        std::getline(ss, t.text);
        t.start = std::stod(start);
        t.end = std::stod(end);
        turns.push_back(t);
    }
    return turns;
}

// Lower case, letters, digits and apostrophes only: how the recogniser writes words.
std::string normalise(const std::string& text) {
    // "Don't, OK?" becomes "don't ok".
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else
            out += ' ';
    }
    std::istringstream ss(out);
    std::string w, joined;
    while (ss >> w) joined += (joined.empty() ? "" : " ") + w;
    return joined;
}

// Runs sclite over one reference and one hypothesis utterance list and returns the WER (%).
double sclite(const fs::path& dir, const std::string& name, const std::vector<std::string>& ref,
              const std::vector<std::string>& hyp) {
    // hyp is indexed by ref's size, so both lists must be the same length. Each caller passes one
    // item in each.
    std::ofstream r(dir / (name + ".ref.trn")), h(dir / (name + ".hyp.trn"));
    for (size_t i = 0; i < ref.size(); ++i) {
        // The meeting_i ids pair each reference line with the hypothesis line of the same index.
        r << ref[i] << " (meeting_" << i << ")\n";
        h << hyp[i] << " (meeting_" << i << ")\n";
    }
    // Closing flushes both files before sclite reads them.
    r.close();
    h.close();
    const std::string cmd = "/usr/lib/sctk/bin/sclite -r '" + (dir / (name + ".ref.trn")).string() +
                            "' trn -h '" + (dir / (name + ".hyp.trn")).string() +
                            "' trn -i rm -o sum stdout 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    // The summary line: "| Sum/Avg | #Snt #Wrd | Corr Sub Del Ins Err S.Err |".
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("Sum/Avg") == std::string::npos) continue;
        std::vector<double> numbers;
        std::string cleaned;
        for (char c : line) cleaned += (c == '|') ? ' ' : c;
        std::istringstream ss(cleaned);
        std::string tok;
        // For "| Sum/Avg | 1 1234 | 90.1 7.2 2.7 1.0 10.9 100.0 |", Sum/Avg throws and is skipped,
        // leaving eight numbers; index 6 is 10.9.
        while (ss >> tok) {
            try {
                numbers.push_back(std::stod(tok));
            } catch (...) {
            }
        }
        if (numbers.size() >= 7) return numbers[6];  // Err
    }
    // -1 when no summary line appears, for instance when sclite could not run.
    return -1;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    const fs::path samples = VORENTA_SAMPLES_DIR;
    const auto turns = readTurns(samples / "meeting.txt");
    // The whole meeting is decoded once at 16 kHz; each turn below is just a range into these
    // samples.
    const auto audio = readMonoSamples(samples / "meeting.m4a", 16000);
    // 960,000 samples give 60.0 s.
    const double duration = audio.size() / 16000.0;
    const fs::path dir =
        fs::temp_directory_path() / ("vorenta-bench-speech-" + std::to_string(getpid()));
    fs::create_directories(dir);

    // The models the system packages install.
    AppleSpeechTranscriptionService service(SpeechRecognizerConfig{});
    std::vector<std::string> ref, perTurn;
    auto t0 = std::chrono::steady_clock::now();
    // Each reference turn is recognised on its own, and only the first segment's text is kept, or
    // nothing when there is none.
    for (const auto& t : turns) {
        ref.push_back(normalise(t.text));
        auto r = service.transcribe(audio, MediaTimeRange::fromSeconds(t.start, t.end - t.start),
                                    false, "en", 16000);
        perTurn.push_back(r.segments.empty() ? "" : normalise(r.segments[0].text));
    }
    // The time for all turns together.
    const double turnSeconds = secondsSince(t0);

    t0 = std::chrono::steady_clock::now();
    // One call over the full length, scored against the same joined reference.
    auto whole =
        service.transcribe(audio, MediaTimeRange::fromSeconds(0, duration), false, "en", 16000);
    const double wholeSeconds = secondsSince(t0);
    std::string allRef;
    // Joining the reference into one utterance, and the per-turn hypotheses the same way below,
    // means a word that drifts across a turn boundary is not counted twice.
    for (const auto& r : ref) allRef += (allRef.empty() ? "" : " ") + r;

    const double werTurns = sclite(dir, "turns", {allRef}, {[&] {
                                       std::string s;
                                       for (const auto& h : perTurn)
                                           s += (s.empty() ? "" : " ") + h;
                                       return s;
                                   }()});
    const double werWhole = sclite(
        dir, "whole", {allRef}, {whole.segments.empty() ? "" : normalise(whole.segments[0].text)});
    fs::remove_all(dir);

    std::printf("system recogniser on the sample meeting (%.1f s, %zu turns)\n", duration,
                turns.size());
    std::printf("  WER per reference turn : %5.1f %%  (%.3f s per audio second)\n", werTurns,
                turnSeconds / duration);
    std::printf("  WER whole file at once : %5.1f %%  (%.3f s per audio second)\n", werWhole,
                wholeSeconds / duration);
    // Printed only when the whole-file rate is positive, which avoids dividing by zero or by the
    // -1 failure value.
    if (werWhole > 0) std::printf("  ratio per-turn / whole : %.2f\n", werTurns / werWhole);
    // Status 1 if either sclite run gave no rate.
    return werTurns < 0 || werWhole < 0 ? 1 : 0;
}
