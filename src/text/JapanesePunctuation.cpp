/*
 * Rebuilds Japanese text from its tokens and inserts 、 or 。 after listed clause and sentence
 * endings. insertJapanesePunctuation copies mark tokens and, at any other token, looks ahead for
 * the longest run of tokens whose concatenation is a listed ending; startsContentWord then decides
 * whether a mark follows it. A closing 。 is added when the result does not already end with a
 * mark.
 */
#include "text/JapanesePunctuation.h"

#include <array>
#include <string_view>
#include <vector>

#include "platform/Graphemes.h"
#include "platform/JapaneseText.h"

namespace vorenta {

namespace {

// Clause endings after which a comma reads naturally (duplicates are harmless).
const std::array<std::string_view, 33> kCommaPhraseEndings = {
    "ということで", "ですけれども", "ですけども",   "ですけど",     "ますけれども", "ますけども",
    "ますけど",     "だったけど",   "しれないけど", "なかったけど", "ないけど",     "なんですけど",
    "なんですが",   "ですが",       "じゃなくて",   "じゃなく",     "ではなくて",   "ではなく",
    "っていうか",   "というか",     "ましたが",     "ますが",       "しれないけど", "してたので",
    "したので",     "するので",     "だったので",   "だったから",   "ですから",     "だったから",
    "すると",       "しれないし",   "だったし",
};

// Sentence endings after which a full stop reads naturally.
const std::array<std::string_view, 24> kPeriodPhraseEndings = {
    "してますよね", "してますか",   "してますね", "してます", "くれますか", "くれます",
    "ございます",   "ございました", "しますか",   "します",   "ですよね",   "ですよ",
    "ですね",       "ますか",       "ます",       "ますね",   "ですか",     "です",
    "ないです",     "ましたか",     "ましたね",   "ました",   "よね",       "だったなぁ",
};

// No listed ending is longer than six characters, so longer concatenations are never looked up;
// eight tokens caps the look-ahead as well.
constexpr std::size_t kLongestEnding = 6;  // characters
constexpr std::size_t kMaxEndingTokens = 8;

bool isMark(std::string_view s) {
    return s == "。" || s == "、" || s == "！" || s == "？";
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
    for (std::string_view e : list)
        if (e == s) return true;
    return false;
}

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A token starting with katakana, a kanji, or an ASCII letter or digit begins a new clause; a
// following hiragana token more likely continues the same one.
bool startsContentWord(std::string_view token) {
    // The first four bytes always hold the first UTF-8 scalar, the only one examined.
    const std::u32string s =
        graphemes::scalars(token.substr(0, std::min<std::size_t>(4, token.size())));
    if (s.empty()) return false;
    const char32_t c = s[0];
    if (c >= 0x30A0 && c <= 0x30FF) return true;
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

}  // namespace

std::string insertJapanesePunctuation(std::string_view text) {
    if (text.empty()) return std::string(text);
    std::vector<std::string> tokens;
    for (auto& t : jtext::tokenize(text)) tokens.push_back(std::move(t.surface));
    const std::size_t n = tokens.size();
    std::string out;
    std::size_t h = 0;
    while (h < n) {
        if (isMark(tokens[h])) {
            // A mark is dropped when the output already ends with that same mark, so 。 after a 。
            // the rules just added appears once.
            if (!endsWith(out, tokens[h])) out += tokens[h];
            ++h;
            continue;
        }
        std::string concat;
        std::string matched;
        std::size_t matchedTokens = 0;
        bool matchedComma = false;
        // Later, longer concatenations overwrite the match, so the longest ending wins: if the
        // tokens were です then ね, ですね is taken over です.
        for (std::size_t k = h; k < n && k - h < kMaxEndingTokens; ++k) {
            if (isMark(tokens[k])) break;
            concat += tokens[k];
            if (graphemes::count(concat) > kLongestEnding) break;
            const bool comma = contains(kCommaPhraseEndings, concat);
            if (comma || contains(kPeriodPhraseEndings, concat)) {
                matched = concat;
                matchedTokens = k - h + 1;
                matchedComma = comma;
            }
        }
        if (matchedTokens == 0) {
            out += tokens[h];
            ++h;
            continue;
        }
        out += matched;
        h += matchedTokens;
        // A following hiragana token is read as the same clause and gets no mark; a following mark
        // is copied on the next pass instead.
        if (h < n) {
            if (!isMark(tokens[h]) && startsContentWord(tokens[h]))
                out += matchedComma ? "、" : "。";
        } else if (!matchedComma) {
            out += "。";
        }
    }
    if (!out.empty() && !endsWith(out, "。") && !endsWith(out, "、") && !endsWith(out, "！") &&
        !endsWith(out, "？"))
        out += "。";
    return out;
}

}  // namespace vorenta
