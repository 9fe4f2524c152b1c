/*
 * Rewrites transcript text by reading. readTokens gives each tokenizer token its katakana reading
 * and the cluster codes of that reading. applyCustomDictionary scans the tokens left to right and
 * tries windows of up to five tokens, longest first: first an exact surface or reading lookup in
 * exactMap, then a bounded edit-distance search in the keyLenMap and readingKeys buckets of nearby
 * lengths. lastUsed keeps matches from overlapping, and the chosen byte ranges are spliced into a
 * copy of the text.
 */
#include "dictionary/DictionaryReplacement.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "platform/Error.h"
#include "platform/Graphemes.h"
#include "platform/JapaneseText.h"

namespace vorenta {

namespace {

constexpr std::size_t kMaxWindowTokens = 5;
// Entry readings shorter than this are only ever matched exactly.
constexpr std::size_t kMinFuzzyReadingLength = 6;

struct Token {
    std::size_t byteBegin = 0;
    std::size_t byteEnd = 0;
    std::string surface;
    std::string katakana;
    std::u32string katakanaCodes;
    bool isWindowBoundary = false;  // a lone particle or punctuation mark
};

struct Target {
    std::size_t byteBegin = 0;
    std::size_t byteEnd = 0;
    std::string replacement;
};

bool hasAsciiLetter(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// A window that starts or ends with a lone hiragana or punctuation mark is usually a particle
// glued to a word: matching it fuzzily would swallow the particle.
bool isBoundaryToken(std::string_view surface) {
    const std::u32string s = graphemes::scalars(surface);
    // Only a single scalar can be a boundary, so a multi-character hiragana token is not one.
    if (s.size() != 1) return false;
    const char32_t c = s[0];
    if (c >= 0x3041 && c <= 0x3096) return true;
    static constexpr char32_t kBoundary[] = {U'、', U'。', U'「', U'」', U'『', U'』', U'・',
                                             U'，', U'．', U'！', U'？', U'…',  U'―'};
    return std::find(std::begin(kBoundary), std::end(kBoundary), c) != std::end(kBoundary);
}

// For example, a 7-character reading allows 1 edit, a 9-character one allows 2, and one under 6
// allows none.
std::size_t windowTolerance(std::size_t length) {
    if (length >= 8) return 2;
    if (length >= 6) return 1;
    return 0;
}

// Levenshtein distance of a and b when it is at most `limit`, otherwise limit + 1.
std::size_t boundedDistance(std::u32string_view a, std::u32string_view b, std::size_t limit) {
    const std::size_t n = a.size(), m = b.size();
    // The length difference alone is a lower bound on the distance, so it can end the check before
    // any table is built.
    if ((n > m ? n - m : m - n) > limit) return limit + 1;
    std::vector<std::size_t> prev(m + 1), cur(m + 1);
    for (std::size_t j = 0; j <= m; ++j) prev[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        cur[0] = i;
        std::size_t rowMin = cur[0];
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({sub, prev[j] + 1, cur[j - 1] + 1});
            rowMin = std::min(rowMin, cur[j]);
        }
        // Values never fall from one row to the next below the row's minimum, so once every cell
        // exceeds the limit the final distance must too.
        if (rowMin > limit) return limit + 1;
        std::swap(prev, cur);
    }
    return std::min(prev[m], limit + 1);
}

std::vector<Token> readTokens(const std::string& text) {
    std::vector<Token> tokens;
    for (jtext::TextToken& t : jtext::tokenize(text)) {
        Token k;
        k.byteBegin = t.byteBegin;
        k.byteEnd = t.byteEnd;
        // Tokens containing ASCII letters keep their surface as their reading, so they can match
        // entries whose reading is written in ASCII.
        k.katakana = hasAsciiLetter(t.surface) ? t.surface : jtext::katakanaOf(t);
        k.katakanaCodes = graphemes::clusterCodes(k.katakana);
        k.isWindowBoundary = isBoundaryToken(t.surface);
        k.surface = std::move(t.surface);
        tokens.push_back(std::move(k));
    }
    return tokens;
}

struct Candidate {
    const std::string* replacement = nullptr;
    std::size_t distance = 0;
    std::size_t windowSize = 0;
};

}  // namespace

std::uint64_t characterSetOf(std::u32string_view codes) {
    std::uint64_t set = 0;
    // When two characters share a bit, the count of missing bits only shrinks, so characterSetOf
    // still bounds the distance from below.
    for (char32_t c : codes) set |= std::uint64_t{1} << (static_cast<std::uint32_t>(c) % 64);
    return set;
}

std::string applyCustomDictionary(const std::string& text, const DictionaryIndex& index) {
    if (text.empty() || index.exactMap.empty()) return text;
    std::vector<Token> tokens;
    try {
        tokens = readTokens(text);
    } catch (const VorentaError&) {
        return text;
    }

    std::vector<Target> targets;
    // This is the index of the last token a match consumed, with -1 meaning none; it is signed so
    // that -1 is possible.
    long lastUsed = -1;
    std::string surfaces, readings;
    std::u32string codes;
    for (std::size_t j = 0; j < tokens.size(); ++j) {
        if (static_cast<long>(j) <= lastUsed) continue;
        std::optional<Candidate> candidate;
        bool exact = false;
        const std::size_t maxK = std::min(kMaxWindowTokens, tokens.size() - j);
        // Longest windows come first, so an entry spanning several tokens beats an entry matching
        // only their first token.
        for (std::size_t k = maxK; k >= 1; --k) {
            surfaces.clear();
            readings.clear();
            codes.clear();
            for (std::size_t t = j; t < j + k; ++t) {
                surfaces += tokens[t].surface;
                readings += tokens[t].katakana;
                codes += tokens[t].katakanaCodes;
            }
            // The surface lookup comes first; the reading lookup catches a differently written
            // word that is spoken the same.
            auto hit = index.exactMap.find(surfaces);
            if (hit == index.exactMap.end()) hit = index.exactMap.find(readings);
            if (hit != index.exactMap.end()) {
                targets.push_back({tokens[j].byteBegin, tokens[j + k - 1].byteEnd, hit->second});
                lastUsed = static_cast<long>(j + k - 1);
                exact = true;
                break;
            }
            // Only the fuzzy search is skipped for such windows; an exact lookup on them was
            // already tried above.
            if (k >= 2 && (tokens[j].isWindowBoundary || tokens[j + k - 1].isWindowBoundary))
                continue;

            const std::size_t n = codes.size();
            const std::size_t tolerance = windowTolerance(n);
            const std::uint64_t windowSet = characterSetOf(codes);
            const std::u32string& firstReading = tokens[j].katakanaCodes;
            // Entries whose length differs by more than the tolerance cannot be that close. For
            // example, a window of 7 codes with tolerance 1 scans buckets 6, 7 and 8.
            for (std::size_t length = n >= tolerance ? n - tolerance : 0; length <= n + tolerance;
                 ++length) {
                if (length < kMinFuzzyReadingLength) continue;
                auto bucket = index.keyLenMap.find(length);
                auto keys = index.readingKeys.find(length);
                if (bucket == index.keyLenMap.end() || keys == index.readingKeys.end()) continue;
                const std::size_t entryTolerance = windowTolerance(length);
                for (std::size_t e = 0; e < bucket->second.size(); ++e) {
                    const std::size_t best = candidate ? candidate->distance : entryTolerance + 1;
                    if (best == 0) break;
                    // A new candidate must be strictly closer than the current one, so on a tie
                    // the longer window found earlier is kept.
                    const std::size_t limit = std::min(entryTolerance, best - 1);
                    const DictionaryIndex::ReadingKey& key = keys->second[e];
                    // This cheap lower bound from the character sets avoids the quadratic distance
                    // computation for most entries.
                    const std::size_t missing = static_cast<std::size_t>(
                        std::max(std::popcount(windowSet & ~key.characterSet),
                                 std::popcount(key.characterSet & ~windowSet)));
                    if (missing > limit) continue;
                    const std::size_t d = boundedDistance(codes, key.codes, limit);
                    if (d > limit) continue;
                    // A multi-token window must agree on how it begins, unless it is close.
                    if (k >= 2 && !firstReading.empty() &&
                        key.codes.front() != firstReading.front() && d >= firstReading.size())
                        continue;
                    candidate = Candidate{&bucket->second[e].replacement, d, k};
                }
            }
        }
        // An exact hit on a shorter window wins over a fuzzy candidate from a longer one.
        if (!exact && candidate) {
            const std::size_t last = j + candidate->windowSize - 1;
            targets.push_back({tokens[j].byteBegin, tokens[last].byteEnd, *candidate->replacement});
            lastUsed = static_cast<long>(last);
        }
    }

    std::string out = text;
    // Working from the back keeps the byte offsets of earlier targets valid while later ones
    // change length.
    for (auto it = targets.rbegin(); it != targets.rend(); ++it)
        out.replace(it->byteBegin, it->byteEnd - it->byteBegin, it->replacement);
    return out;
}

std::string applyCustomDictionary(const std::string& text) {
    return applyCustomDictionary(text, *CustomDictionaryStore::shared().index());
}

void reapplyCustomDictionary(std::vector<SpeakerSegment>& segments, CustomDictionaryStore& store) {
    // After a failed save the entries in memory are newer than the file; reading the file would
    // throw the user's change away.
    if (store.lastSaveError().empty()) store.load();
    // The snapshot is held for the whole loop, so every segment sees the same entries.
    const auto index = store.index();
    for (SpeakerSegment& s : segments)
        s.text = s.rawText.empty() ? std::string() : applyCustomDictionary(s.rawText, *index);
}

}  // namespace vorenta
