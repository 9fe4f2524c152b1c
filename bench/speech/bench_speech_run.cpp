// The whole transcription run as a user runs it (vorenta-cli transcribe --language en, system
// recogniser, real diarization) on the bundled three-person sample meeting and on its two-person
// version (built by the sample generator): the word error rate of the rows against the reference
// transcript (sclite) and the diarization error rate of the same rows against the reference turns
// (md-eval, collar 0.25 s), and the run's time per audio second.
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

// Collects the command's whole stdout. It returns empty if popen fails, and the exit status is
// ignored.
std::string run(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Keeps letters, digits and apostrophes, lowercased, and collapses everything else into single
// spaces. "Hello, World!" becomes "hello world". In the default C locale, bytes above 127 count as
// separators.
std::string normalise(const std::string& text) {
    std::string out;
    for (char c : text)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '\'')
                   ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                   : ' ';
    std::istringstream ss(out);
    std::string w, joined;
    while (ss >> w) joined += (joined.empty() ? "" : " ") + w;
    return joined;
}

// The number after `label` on the line that contains it, or -1.
double numberAfter(const std::string& text, const std::string& label) {
    // With "=", "|", "(", ")" and "%" blanked, "LABEL = 12.3 %" yields 12.3. If no number follows,
    // the search moves on to later lines.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto at = line.find(label);
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + label.size());
        for (char& c : rest)
            if (c == '=' || c == '|' || c == '(' || c == ')' || c == '%') c = ' ';
        std::istringstream ss(rest);
        double v;
        if (ss >> v) return v;
    }
    return -1;
}

// -1 marks a rate that could not be read; show turns that into a failure.
struct Scores {
    double wer = -1, der = -1, secondsPerAudioSecond = 0;
};

// Transcribes `samples`/meeting.m4a and scores it against meeting.txt and meeting.rttm.
Scores score(const fs::path& samples, const fs::path& dir) {
    // Runs the CLI on meeting.m4a in samples, then scores its JSON rows for words with sclite and
    // for speakers with md-eval.
    fs::create_directories(dir);

    const auto t0 = std::chrono::steady_clock::now();
    // All CLI output is discarded, so only the exit status is checked.
    const std::string cmd =
        std::string(VORENTA_CLI) + " transcribe '" + (samples / "meeting.m4a").string() +
        "' --language en --format json --output '" + dir.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "the run failed on %s\n", samples.c_str());
        return {};
    }
    // Wall time of the whole CLI process.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    std::ifstream in(dir / "meeting.json");
    const auto doc = nlohmann::json::parse(in);
    std::string hyp;
    std::ofstream sys(dir / "sys.rttm");
    // Every row adds one RTTM line, even if its text normalises to nothing; only non-empty text
    // goes into the hypothesis.
    for (const auto& row : doc.at("segments")) {
        const std::string text = normalise(row.at("text").get<std::string>());
        if (!text.empty()) hyp += (hyp.empty() ? "" : " ") + text;
        const double start = row.at("start").get<double>(), end = row.at("end").get<double>();
        std::string speaker = row.at("speaker").get<std::string>();
        // RTTM fields are split on whitespace, so "Person 1" is written as "Person_1".
        for (char& c : speaker)
            if (c == ' ') c = '_';
        // md-eval pairs system and reference lines by file and channel, so "meeting 1" must agree
        // with meeting.rttm.
        sys << "SPEAKER meeting 1 " << start << " " << (end - start) << " <NA> <NA> " << speaker
            << " <NA> <NA>\n";
    }
    sys.close();

    std::string ref;
    std::ifstream turns(samples / "meeting.txt");
    std::string line;
    // The text is whatever follows the last tab. A line with no tab gives npos + 1 = 0, so the
    // whole line is used.
    while (std::getline(turns, line)) {
        const auto tab = line.rfind('\t');
        ref += (ref.empty() ? "" : " ") + normalise(line.substr(tab + 1));
    }
    // The same single utterance id in both files makes sclite align the whole meeting as one
    // utterance.
    std::ofstream(dir / "ref.trn") << ref << " (meeting_0)\n";
    std::ofstream(dir / "hyp.trn") << hyp << " (meeting_0)\n";

    const std::string sclite =
        run("/usr/lib/sctk/bin/sclite -r '" + (dir / "ref.trn").string() + "' trn -h '" +
            (dir / "hyp.trn").string() + "' trn -i rm -o sum stdout 2>/dev/null");
    // Sum/Avg line: | Sum/Avg | #Snt #Wrd | Corr Sub Del Ins Err S.Err |
    double wer = -1;
    {
        std::istringstream lines(sclite);
        while (std::getline(lines, line)) {
            if (line.find("Sum/Avg") == std::string::npos) continue;
            for (char& c : line)
                if (c == '|') c = ' ';
            std::istringstream ss(line);
            std::string tok;
            std::vector<double> v;
            while (ss >> tok) try {
                    v.push_back(std::stod(tok));
                } catch (...) {
                }
            // The label and other non-numbers throw and are skipped, so index 6 is the Err column.
            // A later Sum/Avg line would overwrite it.
            if (v.size() >= 7) wer = v[6];
        }
    }
    // The 0.25 s collar around reference boundaries is not scored.
    const std::string mdeval =
        run("perl /usr/lib/sctk/bin/md-eval.pl -c 0.25 -r '" + (samples / "meeting.rttm").string() +
            "' -s '" + (dir / "sys.rttm").string() + "' 2>/dev/null");
    const double der = numberAfter(mdeval, "OVERALL SPEAKER DIARIZATION ERROR");
    // The audio length is the end of the last row, or 1.0 when there are none, so the ratio rests
    // on the transcript and not on the file.
    const double audioSeconds =
        doc.at("segments").empty() ? 1.0 : doc.at("segments").back().at("end").get<double>();
    return {wer, der, seconds / audioSeconds};
}

}  // namespace

int main() {
    const fs::path dir =
        fs::temp_directory_path() / ("vorenta-bench-run-" + std::to_string(getpid()));
    // The sample tool writes the two-person version into this folder, inside dir, so the cleanup
    // below removes it too.
    const fs::path two = dir / "two-speakers";
    fs::create_directories(two);
    const std::string make =
        "'" + std::string(VORENTA_SAMPLE_TOOL) + "' '" + two.string() + "' 2 >/dev/null 2>&1";
    // A failed build is remembered and reported after the three-person score.
    const bool madeTwo = std::system(make.c_str()) == 0;

    std::printf(
        "whole run, system recogniser in English   WER (sclite)  DER (md-eval)  s per audio s\n");
    bool ok = true;
    // A -1 from any scoring step makes the whole benchmark fail.
    auto show = [&](const char* name, const Scores& s) {
        std::printf("  %-40s %6.1f %%     %6.1f %%       %.3f\n", name, s.wer, s.der,
                    s.secondsPerAudioSecond);
        ok = ok && s.wer >= 0 && s.der >= 0;
    };
    show("sample meeting, 3 speakers", score(VORENTA_SAMPLES_DIR, dir / "three"));
    if (madeTwo) {
        show("two-person version, 2 speakers", score(two, dir / "two"));
    } else {
        std::printf("  (the two-person version could not be built)\n");
        ok = false;
    }
    // Removes every output folder and the generated sample.
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
