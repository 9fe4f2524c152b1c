/*
 * Filters one recognised segment: a regex drops control tokens, a weighted scalar count gives the
 * speaking rate, and repetition is sought over the grapheme-cluster codes of the text once spaces
 * and 、。，,. are removed. The exact and the fuzzy repetition tests scan the same way, over each
 * unit length u up to maxUnit and each start i. The fuzzy test scores blocks with the LCS ratio
 * that similarityRatio also returns. Each regex is built once, on first use.
 */
#include "text/TextCleanup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <unicode/uchar.h>

#include "platform/Graphemes.h"
#include "platform/TextRegex.h"

namespace vorenta {

namespace {

// Stock closing phrases, matched whole after trimming; each is listed with and without the final 。
// so both spellings match by plain equality.
const std::array<std::string_view, 6> kHallucinationPhrases = {
    "バイバイ。",
    "さようなら。",
    "バイバイ",
    "さようなら",
    "ご視聴ありがとうございました。",
    "ご視聴ありがとうございました",
};

const TextRegex& specialTokenPattern() {
    static const TextRegex re("<\\|[^|]+\\|>");
    return re;
}

const TextRegex& bracketLabelPattern() {
    static const TextRegex re("\\[.*\\]");
    return re;
}

const TextRegex& punctuationOnlyPattern() {
    // Anchored at both ends, so it matches only a text made wholly of these spaces and marks; the
    // * lets the empty text match too.
    static const TextRegex re("^[\\s\\u3000\\.,\\-!！?？…・〜—―‐‥、。]*$");
    return re;
}

// Number of times s[i ..< i+u] repeats back to back from i, the unit itself included.
int exactRepeats(const std::u32string& s, std::size_t i, std::size_t u) {
    int count = 1;
    // Stops at the first block that differs, or when a full block no longer fits; e.g. s =
    // "ababa", i = 0, u = 2 gives 2.
    for (std::size_t p = i + u; p + u <= s.size(); p += u) {
        if (s.compare(p, u, s, i, u) != 0) break;
        ++count;
    }
    return count;
}

std::size_t lcsLength(std::u32string_view a, std::u32string_view b) {
    // Keeps only two rows of the LCS table; after each row's swap, prev holds that row, so
    // prev[|b|] is the answer, e.g. 2 for "abc" and "ac".
    std::vector<std::size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

double codeSimilarity(std::u32string_view a, std::u32string_view b) {
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    return 2.0 * static_cast<double>(lcsLength(a, b)) / static_cast<double>(a.size() + b.size());
}

}  // namespace

std::string stripSpecialTokens(std::string_view text) {
    return graphemes::trimSpacesAndTabs(specialTokenPattern().replaceAll(text, ""));
}

double weightedLength(std::string_view text) {
    double length = 0;
    for (char32_t c : graphemes::scalars(text)) length += c < 0x100 ? 0.5 : 1.0;
    return length;
}

bool isImplausibleSegment(std::string_view text, double durationSeconds, bool isJapanese) {
    const double length = weightedLength(text);
    double rate;
    if (durationSeconds > 0)
        rate = length / durationSeconds;
    else  // nothing takes no time to say; an empty text has no rate at all
        rate = length > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    // For Japanese, short texts face lower ceilings: 8 weight units in 0.8 s give rate 10, which
    // is above 9 with a length under 10, so the segment is rejected.
    if (isJapanese && ((length < 12 && rate > 10.9) || (length < 10 && rate > 9))) return true;
    const bool fast =
        bracketLabelPattern().search(text) || (length >= 10 && length < 40 && rate > 20);
    // Too slow: more than 4 units at under one per second, e.g. 6 units over 10 s (rate 0.6).
    if (rate < 1 && length > 4) return true;
    return fast;
}

std::string normalizeForRepetition(std::string_view text) {
    std::u32string out;
    for (char32_t c : graphemes::scalars(text)) {
        if (c == U'\u3000' || u_isUWhiteSpace(static_cast<UChar32>(c))) continue;
        if (c == U'、' || c == U'。' || c == U'，' || c == U',' || c == U'.') continue;
        out.push_back(c);
    }
    return graphemes::toUtf8(out);
}

bool isRepetitionHallucination(std::string_view text, int minRepeat, int maxUnit) {
    const std::string trimmed = graphemes::trimSpacesAndTabs(text);
    for (std::string_view phrase : kHallucinationPhrases)
        if (trimmed == phrase) return true;
    if (punctuationOnlyPattern().search(text)) return true;
    // A single character cannot repeat, so it is never flagged here.
    if (graphemes::count(text) <= 1) return false;
    const std::u32string s = graphemes::clusterCodes(normalizeForRepetition(text));
    const std::size_t n = s.size();
    const std::size_t repeats = static_cast<std::size_t>(std::max(minRepeat, 1));
    // Unit lengths stop once minRepeat copies of u no longer fit; e.g. "ははははは" (n = 5) is caught
    // at u = 1, i = 0 with 5 repeats.
    for (std::size_t u = 1; u <= static_cast<std::size_t>(maxUnit) && n >= u * repeats; ++u)
        for (std::size_t i = 0; i + u * repeats <= n; ++i)
            if (exactRepeats(s, i, u) >= minRepeat) return true;
    return false;
}

bool isSimilarRepetition(std::string_view text, int minRepeat, int maxUnit, double threshold) {
    const std::u32string s = graphemes::clusterCodes(normalizeForRepetition(text));
    const std::size_t n = s.size();
    if (minRepeat < 1 || n < static_cast<std::size_t>(minRepeat)) return false;
    const std::size_t repeats = static_cast<std::size_t>(minRepeat);
    const std::u32string_view view(s);
    for (std::size_t u = 1; u <= static_cast<std::size_t>(maxUnit) && n >= u * repeats; ++u) {
        for (std::size_t i = 0; i + u * repeats <= n; ++i) {
            const std::u32string_view first = view.substr(i, u);
            int count = 1;
            // Each block is compared with the first one, so that a slow drift is not a repeat.
            for (std::size_t p = i + u; p + u <= n; p += u) {
                // A block exactly at the threshold still counts: "abcde" against "abcdf" scores
                // 2·4/10 = 0.8, which is not below the default 0.8.
                if (codeSimilarity(first, view.substr(p, u)) < threshold) break;
                if (++count >= minRepeat) return true;
            }
        }
    }
    return false;
}

double similarityRatio(std::string_view a, std::string_view b) {
    return codeSimilarity(graphemes::clusterCodes(a), graphemes::clusterCodes(b));
}

}  // namespace vorenta
