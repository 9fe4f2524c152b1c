// vorenta-cli whisper FILE --model PATH …: the Whisper engine alone over a whole media file
// (16 kHz mono, 30-second windows with seeking), printing segments with times and words, or JSON.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "audio/AudioFileReader.h"
#include "cli/CliCommand.h"
#include "cli/Interrupts.h"
#include "core/ProgressText.h"
#include "engines/whisper/LogMelFrontEnd.h"
#include "engines/whisper/WhisperEngine.h"
#include "engines/whisper/WhisperError.h"
#include "platform/Error.h"

namespace vorenta::cli {

namespace {

constexpr const char* kUsage =
    "whisper FILE --model PATH [--language CODE|auto] [--no-fallback] [--threads N] [--json] "
    "[--max-initial-timestamp SECONDS] [--suppress-blank]";

constexpr const char* kName = "whisper";

std::string clock(double seconds) {
    // Negative times clamp to zero and hours do not wrap. Example: 3725.5 s gives 3725500 ms,
    // printed as "01:02:05.500".
    const long long ms = std::llround(std::max(0.0, seconds) * 1000.0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return buf;
}

// Times in JSON keep millisecond precision.
double ms(double seconds) {
    // Example: 1.23456 gives 1.235.
    return std::round(seconds * 1000.0) / 1000.0;
}

// Accepts only text that parses completely as a finite number: "4x", "inf" and "nan" are rejected,
// and the exceptions stod throws on empty or out-of-range text become false.
bool parseNumber(const std::string& text, double& out) {
    try {
        size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size() && std::isfinite(out);
    } catch (const std::exception&) {
        return false;
    }
}

int runWhisper(const std::vector<std::string>& args) {
    std::string file, model, language = "auto";
    bool noFallback = false, json = false, suppressBlank = false;
    int threads = 2;
    std::optional<double> maxInitial;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and moves i past it, so the value is never
        // read as a file or an option; returns false when the option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--model") {
            if (!value(model)) return usageError(kName, "--model に値がありません");
        } else if (a == "--language") {
            if (!value(language)) return usageError(kName, "--language に値がありません");
        } else if (a == "--threads") {
            double n;
            // Whole numbers in range only: "4" and "4.0" give 4, while "4.5", "0" and "65" are
            // rejected.
            if (!value(v) || !parseNumber(v, n) || n < 1 || n > 64 || n != std::floor(n))
                return usageError(kName, "--threads には 1〜64 の整数を指定してください");
            threads = static_cast<int>(n);
        } else if (a == "--max-initial-timestamp") {
            double s;
            if (!value(v) || !parseNumber(v, s) || s < 0 || s > 30)
                return usageError(kName,
                                  "--max-initial-timestamp には 0〜30 の秒数を指定してください");
            maxInitial = s;
        } else if (a == "--no-fallback") {
            noFallback = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--suppress-blank") {
            suppressBlank = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError(kName, "不明なオプションです: " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return usageError(kName, "ファイルは1つだけ指定してください: " + a);
        }
    }
    if (file.empty()) return usageError(kName, "ファイルを指定してください");
    if (model.empty()) return usageError(kName, "--model を指定してください");
    // An empty --language value also means detection, the same as "auto".
    const bool detect = language == "auto" || language.empty();
    // The code is first checked against a vocabulary built without a model, so an unknown code
    // fails as a usage error before the model loads; the check after loading then tests the
    // model's own vocabulary.
    if (!detect && !whisper::WhisperVocabulary(51866, {}).languageToken(language))
        return usageError(kName, "Whisper が対応していない言語コードです: " + language);

    auto engine = whisper::WhisperEngine::load(model, threads);
    if (!detect && !engine->vocabulary().languageToken(language))
        return usageError(kName, "このモデルは言語 " + language + " に対応していません");
    const std::vector<float> samples = readMonoSamples(file, whisper::kSampleRate);

    whisper::DecodingOptions o;
    o.detectLanguage = detect;
    o.language = detect ? std::string() : language;
    // Retries at higher temperature: none with --no-fallback, otherwise 5 when detecting the
    // language and 1 when it is given.
    o.temperatureFallbackCount = noFallback ? 0 : (detect ? 5 : 1);
    o.skipSpecialTokens = true;
    o.maxInitialTimestamp = maxInitial;
    o.suppressBlank = suppressBlank;
    // The engine polls the flag set by the interrupt handlers, and a stopped run arrives as a
    // WhisperError with the cancelled code.
    o.cancel = &installInterruptHandlers();
    whisper::WhisperResult r;
    try {
        r = engine->transcribe(samples, o);
    } catch (const whisper::WhisperError& e) {
        if (e.whisperCode() == whisper::WhisperErrorCode::cancelled) {
            std::cerr << "中止\n";
            return kExitCancelled;
        }
        // Any other engine error goes up to main, which prints it as a failure.
        throw;
    }

    if (json) {
        // ordered_json keeps keys in insertion order, so the output reads language,
        // languageProbability, segments.
        nlohmann::ordered_json out;
        out["language"] = r.language;
        // languageProbability is written only when the language was detected.
        if (detect) out["languageProbability"] = r.languageProbability;
        out["segments"] = nlohmann::ordered_json::array();
        for (const auto& s : r.segments) {
            nlohmann::ordered_json seg;
            seg["text"] = s.text;
            seg["start"] = ms(s.start);
            seg["end"] = ms(s.end);
            seg["tokens"] = s.tokens;
            seg["words"] = nlohmann::ordered_json::array();
            for (const auto& w : s.words)
                seg["words"].push_back(
                    {{"text", w.text}, {"start", ms(w.start)}, {"end", ms(w.end)}});
            out["segments"].push_back(seg);
        }
        // Uses a two-space indent, and the replace handler substitutes invalid UTF-8 in the text
        // instead of throwing during the dump.
        std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return kExitOK;
    }
    if (detect)
        std::cout << "言語: " << r.language << " (" << formatPercent(r.languageProbability)
                  << ")\n";
    for (const auto& s : r.segments) {
        std::cout << "[" << clock(s.start) << " --> " << clock(s.end) << "] " << s.text << "\n";
        // A word line is printed only for segments that carry word timings.
        if (!s.words.empty()) {
            std::cout << "   ";
            for (const auto& w : s.words)
                std::cout << " " << w.text << "(" << clock(w.start) << "-" << clock(w.end) << ")";
            std::cout << "\n";
        }
    }
    return kExitOK;
}

// Built during static initialization with the name, usage, summary, run function and help text
// that main's help output shows.
const CommandRegistration registration{
    {kName, kUsage,
     "Whisper エンジンだけでファイル全体を文字起こしし、区間と単語の時刻を表示します（--json で "
     "JSON）。",
     &runWhisper,
     "FILE                         音声・動画ファイル（16 kHz モノラルに変換し、30 秒の窓で処理）\n"
     "--model PATH                 ggml 形式のモデルファイル（ggml-*.bin）"
     "（必須）\n"
     "--language CODE|auto         言語コード（ja, en, … Whisper の 99 言語）または auto（既定: "
     "auto、自動判別）\n"
     "--no-fallback                温度を上げてのやり直しをしません（既定: 自動判別で 5 "
     "回、言語指定"
     "で 1 回まで）\n"
     "--threads N                  計算スレッド数 1〜64（既定: 2）\n"
     "--max-initial-timestamp S    最初の区間の開始時刻の上限、0〜30 秒（既定: なし）\n"
     "--suppress-blank             空白で始まる出力を抑えます（既定: しない）\n"
     "--json                       結果を JSON で表示します（language, languageProbability, "
     "segments: text, start, end, tokens, words）\n"
     "\n"
     "言語の確率: auto のとき表示する確率（「言語: ja (97%)」、JSON の languageProbability）は、"
     "最初の窓で言語トークン 99 個（large-v3 系は広東語を加えた 100 個）だけに softmax をかけた値"
     "です。すべての語彙、または別の言語の"
     "集合で正規化する実装とは、確率が 1% ほど違うことがあります。\n"
     "Ctrl-C・SIGTERM・SIGHUP で中止すると「中止」を表示して 130 で終わります。"}};

}  // namespace

}  // namespace vorenta::cli
