/*
 * Gives each split piece of a turn a time range on one axis. characterTimings spreads each word's
 * time over its characters; alignPieceTimes finds each piece's characters in that list to learn
 * where it was heard, then lays ranges end to end from spanStart, leaning toward detected starts
 * and forcing the last end to spanEnd. Without character timings, distributeByWeight shares the
 * span by estimated morae or syllables. wordTimingsInRange then hands each range the words that
 * start inside it.
 */
#include "text/PieceTiming.h"

#include <algorithm>
#include <cstddef>

#include <unicode/uchar.h>

#include "platform/Graphemes.h"
#include "platform/JapaneseText.h"

namespace vorenta {

namespace {

constexpr double kMinPieceSeconds = 0.05;
constexpr std::size_t kLookAhead = 6;
constexpr double kTowardDetectedStart = 0.7;

bool isAlignmentSkip(std::string_view c) {
    static constexpr std::string_view kSkip[] = {"、", "。", "！", "？", "!",  "?",
                                                 "…",  "・", "「", "」", "『", "』"};
    for (std::string_view s : kSkip)
        if (c == s) return true;
    return false;
}

bool isJapaneseScalar(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF);
}

bool isVowelLetter(char32_t c) {
    return c == U'a' || c == U'i' || c == U'u' || c == U'e' || c == U'o';
}

std::u32string lowered(std::string_view text) {
    std::u32string s = graphemes::scalars(text);
    for (char32_t& c : s) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    return s;
}

}  // namespace

std::vector<CharacterTiming> characterTimings(const std::vector<WordTiming>& wordTimings) {
    std::vector<CharacterTiming> out;
    for (const WordTiming& w : wordTimings) {
        const std::vector<std::string> chars = graphemes::split(w.text);
        if (chars.empty()) continue;
        // Example: a three-character word at 1.0–1.3 s gives 1.0–1.1, 1.1–1.2 and 1.2–1.3.
        const double step = std::max(0.0001, w.end - w.start) / static_cast<double>(chars.size());
        for (std::size_t k = 0; k < chars.size(); ++k)
            out.push_back({chars[k], w.start + static_cast<double>(k) * step,
                           w.start + static_cast<double>(k + 1) * step});
    }
    return out;
}

std::vector<TimeRange> alignPieceTimes(const std::vector<std::string>& pieces,
                                       const std::vector<CharacterTiming>& charTimings,
                                       double spanStart, double spanEnd) {
    if (pieces.empty()) return {};
    if (charTimings.empty()) return distributeByWeight(pieces, spanStart, spanEnd);

    struct Detected {
        bool found = false;
        double start = 0;
        double end = 0;
    };
    std::vector<Detected> detected(pieces.size());
    std::size_t j = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The cursor j only moves forward, past each matched timing, so each timing matches at
        // most once and in order; a character not found within the next six timings is skipped
        // without moving j, so one stray character cannot swallow the rest.
        for (const std::string& c : graphemes::split(pieces[i])) {
            if (isAlignmentSkip(c)) continue;
            const std::size_t last = std::min(charTimings.size(), j + kLookAhead);
            for (std::size_t p = j; p < last; ++p) {
                if (charTimings[p].character != c) continue;
                if (!detected[i].found) detected[i].start = charTimings[p].start;
                detected[i].found = true;
                detected[i].end = charTimings[p].end;
                j = p + 1;
                break;
            }
        }
    }

    const std::size_t n = pieces.size();
    std::vector<TimeRange> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        double start;
        if (k == 0) {
            start = spanStart;
        } else {
            // Example: previous end 2.0 s and detected start 3.0 s give 2.0 + 0.7 × 1.0 = 2.7 s; a
            // detected start before 2.0 leaves 2.0, so ranges never overlap.
            start = out[k - 1].end;
            // Lean toward where the words were heard, without trusting a single match fully.
            if (detected[k].found && detected[k].start > start)
                start += kTowardDetectedStart * (detected[k].start - start);
        }
        double end;
        if (detected[k].found) {
            end = std::max(detected[k].end, start + kMinPieceSeconds);
        } else {
            // An undetected piece takes an even share of what is left: four pieces over 0–8 s with
            // the second starting at 2.5 s give it (8 − 2.5) / 3 ≈ 1.83 s; the first piece takes 8
            // / 4 = 2 s.
            const double remaining = static_cast<double>(std::max<std::size_t>(n - k, 1));
            const double share = k == 0 ? (spanEnd - spanStart) / static_cast<double>(n)
                                        : (spanEnd - start) / (remaining < 2 ? 1.0 : remaining);
            end = start + std::max(kMinPieceSeconds, share);
        }
        out[k] = {start, end};
    }
    // The computed end of the last piece is replaced so the ranges always finish at the turn's
    // end.
    out.back().end = spanEnd;
    return out;
}

std::vector<TimeRange> distributeByWeight(const std::vector<std::string>& pieces, double spanStart,
                                          double spanEnd) {
    const std::size_t n = pieces.size();
    std::vector<double> weights(n, 0.0);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (pieces[i].empty()) continue;
        const std::u32string s = graphemes::scalars(pieces[i]);
        // Any kana or kanji scalar makes the piece count in morae of its romanisation; empty
        // pieces weigh 0.
        weights[i] = std::any_of(s.begin(), s.end(), isJapaneseScalar)
                         ? estimateMoraCount(jtext::romanize(pieces[i]))
                         : estimateSyllableCount(pieces[i]);
        total += weights[i];
    }
    const double span = spanEnd - spanStart;
    std::vector<TimeRange> out(n);
    double t = spanStart;
    for (std::size_t i = 0; i < n; ++i) {
        // Example: weights 3 and 1 over 0–8 s give 0–6 and 6–8; all weights 0 give equal shares.
        const double d = total > 0 ? weights[i] / total * span : span / static_cast<double>(n);
        out[i] = {t, t + d};
        t += d;
    }
    // Summing the shares can land a rounding step away from the span's end.
    if (n > 0) out[n - 1].end = spanEnd;
    return out;
}

int estimateMoraCount(std::string_view romanized) {
    const std::u32string s = lowered(romanized);
    int morae = 0;
    // Example: "konnichiwa" gives o, syllabic n (next is n), i, i and a, so 5 morae; "kitte" gives
    // i, the first t and e, so 3.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        const bool hasNext = i + 1 < s.size();
        if (c == U'ā' || c == U'ī' || c == U'ū' || c == U'ē' || c == U'ō') {
            morae += 2;
        } else if (isVowelLetter(c)) {
            morae += 1;
        } else if (c != U'n' && hasNext && s[i + 1] == c) {
            morae += 1;  // the first half of a doubled consonant (っ)
        } else if (c == U'n' && (!hasNext || !isVowelLetter(s[i + 1]))) {
            morae += 1;  // syllabic ん
        }
    }
    return std::max(morae, 1);
}

int estimateSyllableCount(std::string_view text) {
    const std::u32string s = lowered(text);
    int syllables = 0;
    bool inVowels = false;
    for (char32_t c : s) {
        // Each run of vowel letters counts once: "hello world" has e, o and o, so 3.
        const bool vowel = isVowelLetter(c) || c == U'y';
        if (vowel && !inVowels) ++syllables;
        inVowels = vowel;
    }
    return std::max(syllables, 1);
}

std::vector<WordTiming> wordTimingsInRange(const std::vector<WordTiming>& wordTimings, bool isLast,
                                           double start, double end) {
    std::vector<WordTiming> out;
    for (const WordTiming& w : wordTimings)
        if (start <= w.start && (w.start < end || (isLast && w.start == end))) out.push_back(w);
    return out;
}

}  // namespace vorenta
