/*
 * The split time starts as an estimate proportional to the display widths of the two texts.
 * matchWordTimings then looks for the end of the left text among the recognised words near that
 * estimate, and splitTiming keeps the match only when it lands close enough. Word timings are
 * shared out only when a match is kept, so a row cut by the estimate alone loses them.
 */
#include "editor/SplitTiming.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "editor/EditorText.h"
#include "platform/Graphemes.h"

namespace vorenta::editor {

namespace {

constexpr size_t kTailCharacters = 12;
constexpr size_t kMinimumTail = 3;

// Sums display widths over the half-open range [from, to).
int widthOf(const std::vector<std::string>& chars, size_t from, size_t to) {
    int w = 0;
    for (size_t i = from; i < to; ++i) w += splitDisplayWidth(chars[i]);
    return w;
}

std::string joined(const std::vector<std::string>& chars, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i) s += chars[i];
    return s;
}

}  // namespace

bool isMatchIgnoredCharacter(const std::string& c) {
    static constexpr std::array<std::string_view, 14> kIgnored = {
        "、", "。", "！", "？", "!", "?", "…", "・", "「", "」", "『", "』", ",", "."};
    return std::find(kIgnored.begin(), kIgnored.end(), c) != kIgnored.end();
}

std::optional<WordTimingMatch> matchWordTimings(const std::string& left,
                                                const std::vector<WordTiming>& words,
                                                double estimate, double start, double end) {
    // The tail: the last characters of the left text that can appear in recognised words.
    const std::vector<std::string> leftChars = graphemes::split(left);
    std::vector<std::string> tail;
    // The tail is collected backwards, skipping ignored marks, and reversed afterwards so it reads
    // in text order.
    for (auto it = leftChars.rbegin(); it != leftChars.rend() && tail.size() < kTailCharacters;
         ++it)
        if (!isMatchIgnoredCharacter(*it)) tail.push_back(*it);
    if (tail.size() < kMinimumTail) return std::nullopt;
    std::reverse(tail.begin(), tail.end());

    const double duration = end - start;
    // A 10 s row gets a window of 3.5 s; rows shorter than about 4.3 s, and near-empty ones, get
    // 1.5 s.
    const double window = duration <= 0.01 ? 1.5 : std::max(1.5, 0.35 * duration);

    std::vector<std::vector<std::string>> wordChars;
    wordChars.reserve(words.size());
    for (const auto& w : words) wordChars.push_back(graphemes::split(w.text));

    std::optional<WordTimingMatch> best;
    double bestDistance = 0;
    for (size_t w0 = 0; w0 < words.size(); ++w0) {
        // Only the starting word has to overlap the window; the match may run on into later words
        // beyond it.
        if (!(words[w0].end >= estimate - window && words[w0].start <= estimate + window)) continue;
        for (size_t c0 = 0; c0 < wordChars[w0].size(); ++c0) {
            size_t wi = w0, ci = c0;
            bool matched = true;
            for (const auto& want : tail) {
                // Moving past exhausted words also steps over words with no characters.
                while (wi < words.size() && ci >= wordChars[wi].size()) {
                    ++wi;
                    ci = 0;
                }
                if (wi == words.size() || wordChars[wi][ci] != want) {
                    matched = false;
                    break;
                }
                ++ci;
            }
            if (!matched) continue;

            // After a match ci is at least 1, so r indexes the last matched character of word q.
            const size_t q = wi, r = ci - 1;
            const auto& chars = wordChars[q];
            const WordTiming& word = words[q];
            bool whole = true;
            for (size_t k = r + 1; k < chars.size(); ++k)
                if (!isMatchIgnoredCharacter(chars[k])) whole = false;
            double time;
            if (whole) {
                time = word.end;
                if (q + 1 < words.size()) {
                    const double gap = words[q + 1].start - word.end;
                    // A word ending at 5.0 followed by one starting at 6.0 gives a split time of
                    // 5.7.
                    if (gap > 0) time += 0.7 * gap;
                }
            } else {
                const int p = widthOf(chars, 0, r + 1);
                const int rest = widthOf(chars, r + 1, chars.size());
                // A word of 2.0–3.0 whose matched part and remainder both measure 2 is cut at 2.5;
                // zero widths give the midpoint.
                time = (p + rest < 1) ? (word.start + word.end) / 2
                                      : word.start + static_cast<double>(p) / (p + rest) *
                                                         (word.end - word.start);
            }
            const double distance = std::abs(time - estimate);
            if (best && !(distance < bestDistance)) continue;

            WordTimingMatch m;
            m.wordIdx = q;
            m.charIdx = r;
            m.isWholeWordConsumed = whole;
            if (whole) {
                m.left.assign(words.begin(), words.begin() + static_cast<long>(q) + 1);
                m.right.assign(words.begin() + static_cast<long>(q) + 1, words.end());
            } else {
                m.left.assign(words.begin(), words.begin() + static_cast<long>(q));
                // The cut word's two pieces use the unclamped time; only the returned split time
                // is clamped.
                m.left.push_back({joined(chars, 0, r + 1), word.start, time});
                m.right.push_back({joined(chars, r + 1, chars.size()), time, word.end});
                m.right.insert(m.right.end(), words.begin() + static_cast<long>(q) + 1,
                               words.end());
            }
            // Clamping between the smaller and the larger bound keeps std::clamp's low ≤ high
            // requirement even when the row's times are reversed.
            m.time = std::clamp(time, std::min(start, end), std::max(start, end));
            best = std::move(m);
            bestDistance = distance;
        }
    }
    return best;
}

SplitTimingResult splitTiming(const SpeakerSegment& row, const std::string& left,
                              const std::string& right) {
    const double start = row.startTime, end = row.endTime;
    const int a = splitDisplayWidth(left), b = splitDisplayWidth(right);
    // For a 0–10 row with widths 3 and 7 the estimate is 3.0; a total width of zero gives the
    // midpoint.
    const double estimate =
        (a + b < 1) ? (start + end) / 2 : start + static_cast<double>(a) / (a + b) * (end - start);
    if (!row.wordTimings.empty()) {
        auto m = matchWordTimings(left, row.wordTimings, estimate, start, end);
        // A 10 s row tolerates 2.0 s; a 1 s row still tolerates 0.3 s.
        const double tolerance = std::max(0.3, 0.2 * (end - start));
        if (m && std::abs(m->time - estimate) <= tolerance)
            return {std::move(m->left), std::move(m->right), m->time};
    }
    return {{}, {}, estimate};
}

}  // namespace vorenta::editor
