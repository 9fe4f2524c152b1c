// Times the text work of a transcription run and of closing the dictionary editor:
// - applyCustomDictionary with 1000 entries over 100,000 characters of Japanese transcript
//   (budget 1 s);
// - the clean-up of one turn of 20,000 characters of recogniser output: filters, joined
//   repetition check, rule punctuation and the dictionary, without the language model
//   (budget 0.5 s).
// The reference for both is MeCab tokenising the same text, the least any step that reads words
// must do. Figures are medians of several runs, in CPU time of this process (the machine may be
// shared); characters per second and the ratio to the reference are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dictionary/DictionaryReplacement.h"
#include "platform/AtomicFile.h"
#include "platform/Graphemes.h"
#include "platform/JapaneseText.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"
#include "text/ChunkText.h"

using namespace vorenta;

namespace {

double cpuNowMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const double c0 = cpuNowMs();
        work();
        ms.push_back(cpuNowMs() - c0);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Spoken-style Japanese: clauses of everyday words, names and technical terms, some of them
// written with the wrong characters as a recogniser would.
const std::vector<std::string> kClauses = {
    "今日は機会学習の話をします",
    "えーとですね",
    "そのデータを使って",
    "モデルを学習させるんですけど",
    "精度がまだ低いので",
    "もう少し調整が必要です",
    "来週の会議で報告する予定です",
    "山田さんが担当しています",
    "深層学習のフレームワークは",
    "いくつか候補がありまして",
    "音声認識の結果を確認したところ",
    "話者分離がうまくいっていない部分がありました",
    "品川区のオフィスで",
    "打ち合わせをしましょう",
    "トランスクリプトを共有します",
    "ありがとうございます",
    "なるほどそういうことですね",
    "じゃあ次の議題に移りましょうか",
    "予算についてはまだ未定です",
    "スケジュールを見直す必要がありますね",
};

std::string transcript(std::size_t characters, std::mt19937& rng, bool punctuated) {
    std::string out;
    std::size_t n = 0;
    std::uniform_int_distribution<std::size_t> pick(0, kClauses.size() - 1);
    while (n < characters) {
        const std::string& c = kClauses[pick(rng)];
        out += c;
        n += graphemes::count(c);
        if (punctuated) {
            out += (rng() % 3 == 0) ? "。" : "、";
            ++n;
        }
    }
    return out;
}

std::string randomReading(std::mt19937& rng) {
    static const std::vector<std::string> kana = {
        "ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ", "サ", "シ", "ス", "セ",
        "ソ", "タ", "チ", "ツ", "テ", "ト", "ナ", "ニ", "ヌ", "ネ", "ノ", "ハ", "ヒ", "フ",
        "ヘ", "ホ", "マ", "ミ", "ム", "メ", "モ", "ヤ", "ユ", "ヨ", "ラ", "リ", "ル", "レ",
        "ロ", "ワ", "ン", "ガ", "ギ", "グ", "ゲ", "ゴ", "ザ", "ジ", "ズ", "ゼ", "ゾ", "ダ",
        "デ", "ド", "バ", "ビ", "ブ", "ベ", "ボ", "パ", "ピ", "プ", "ペ", "ポ", "ー", "ッ"};
    std::uniform_int_distribution<std::size_t> len(4, 14), k(0, kana.size() - 1);
    std::string r;
    const std::size_t n = len(rng);
    for (std::size_t i = 0; i < n; ++i) r += kana[k(rng)];
    return r;
}

// A store loaded from a file of 1000 entries in a fresh temporary folder.
void fillThousandEntries(CustomDictionaryStore& store, std::mt19937& rng) {
    std::vector<DictionaryEntry> entries = {
        {makeUuid(), "キカイガクシュウ", "機械学習"},
        {makeUuid(), "シナガワク", "品川区"},
        {makeUuid(), "トランスクリプト", "書き起こし"},
        {makeUuid(), "シンソウガクシュウ", "深層学習"},
    };
    while (entries.size() < 1000) entries.push_back({makeUuid(), randomReading(rng), "語"});
    nlohmann::json doc = nlohmann::json::array();
    for (const auto& e : entries)
        doc.push_back(
            {{"id", e.id}, {"readingKatakana", e.readingKatakana}, {"replacement", e.replacement}});
    writeFileAtomically(store.file(), doc.dump());
    store.load();
}

void report(const char* what, std::size_t characters, double ms, double referenceMs,
            double budgetMs) {
    std::printf(
        "%-34s %8.1f ms  %10.0f chars/s  %5.1f x MeCab tokenising (%.1f ms)  budget %.0f ms: %s\n",
        what, ms, characters / (ms / 1e3), ms / referenceMs, referenceMs, budgetMs,
        ms <= budgetMs ? "ok" : "OVER");
}

}  // namespace

int main() {
    std::mt19937 rng(20261212);
    const auto folder = paths::temporary() / ("vorenta-bench-" + makeUuid());
    CustomDictionaryStore store(folder / "custom_dictionary.json");
    fillThousandEntries(store, rng);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (store.entries().size() != 1000) {
        std::puts("error: the dictionary did not load");
        return 1;
    }
    const auto index = store.index();

    const std::string text = transcript(100000, rng, true);
    const std::size_t textChars = graphemes::count(text);
    jtext::tokenize("ウォームアップ");
    const double tokenizeMs = medianMs(5, [&] { jtext::tokenize(text); });
    std::string replaced;
    const double applyMs = medianMs(5, [&] { replaced = applyCustomDictionary(text, *index); });
    if (replaced == text) std::puts("warning: nothing was replaced");
    report("applyCustomDictionary, 1000 entries", textChars, applyMs, tokenizeMs, 1000);

    // One turn of recogniser output in segments of about 40 characters, without punctuation.
    const std::string raw = transcript(20000, rng, false);
    std::vector<TranscribeSegment> segments;
    const auto bounds = graphemes::boundaries(raw);
    double t = 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); i += 40) {
        const std::size_t end = bounds[std::min(i + 40, bounds.size() - 1)];
        segments.push_back({raw.substr(bounds[i], end - bounds[i]), t, t + 6.0, {}});
        t += 6.0;
    }
    const std::size_t rawChars = graphemes::count(raw);
    ChunkTextOptions options;
    options.isJapanese = true;
    options.devideTranscription = false;
    const double rawTokenizeMs = medianMs(5, [&] { jtext::tokenize(raw); });
    ChunkTextResult result;
    const double cleanMs = medianMs(5, [&] {
        result = processChunkText(
            segments, 0.0, 0.0, t, options, nullptr,
            [&](const std::string& s) { return applyCustomDictionary(s, *index); });
    });
    if (result.text.empty()) std::puts("warning: the clean-up dropped everything");
    report("clean-up of one turn (1.1-1.3)", rawChars, cleanMs, rawTokenizeMs, 500);
    return applyMs <= 1000 && cleanMs <= 500 ? 0 : 1;
}
