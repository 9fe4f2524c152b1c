#include <gtest/gtest.h>

#include <string>

#include "text/TextCleanup.h"

namespace vorenta {
namespace {

std::string times(const std::string& s, int n, const std::string& sep = "") {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? sep : "") + s;
    return out;
}

TEST(TextCleanupTest, StripSpecialTokensRemovesControlTokensAndSpaces) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<|ja|><|transcribe|> こんにちは\u3000", "こんにちは"},
        {"a <|0.00|> b", "a  b"},
        {"\tline\n", "line\n"},  // line breaks are not trimmed
        {"<||>x", "<||>x"},      // an empty tag is not a token
        {"<|ja|>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(stripSpecialTokens(c.in), c.out) << c.in;
}

TEST(TextCleanupTest, WeightedLengthCountsLatinHalf) {
    EXPECT_DOUBLE_EQ(weightedLength("abcdefghijklmnopqrst"), 10.0);
    EXPECT_DOUBLE_EQ(weightedLength("日本語"), 3.0);
    EXPECT_DOUBLE_EQ(weightedLength("\u00E9\u0101"), 1.5);  // é below U+0100, ā above
    EXPECT_DOUBLE_EQ(weightedLength(""), 0.0);
}

TEST(TextCleanupTest, ImplausibleRatesAtTheirBoundaries) {
    const std::string ja11 = times("あ", 11), ja12 = times("あ", 12), ja9 = times("あ", 9);
    const std::string ja30 = times("あ", 30), ja45 = times("あ", 45), ja5 = times("あ", 5);
    struct Case {
        std::string text;
        double duration;
        bool japanese;
        bool implausible;
    } cases[] = {
        {ja11, 1.0, true, true},    // L < 12, rate 11 > 10.9
        {ja12, 1.0, true, false},   // L = 12
        {ja11, 1.0, false, false},  // the fast-short rule is Japanese only
        {ja9, 1.0, true, false},    // rate exactly 9
        {ja9, 0.9, true, true},     // L < 10, rate 10 > 9
        {ja30, 1.0, false, true},   // rate 30 > 20 in any language
        {ja30, 1.0, true, true},
        {ja45, 1.0, false, false},             // L >= 40 is never "fast"
        {ja5, 10.0, false, true},              // rate 0.5 < 1 with L > 4
        {times("あ", 4), 10.0, false, false},  // L = 4 is allowed to be slow
        {"[音楽]", 2.0, false, true},          // a bracketed label
        {"[音楽]", 2.0, true, true},
        {ja11, 0.0, true, true},   // no duration: infinite rate
        {ja11, 0.0, false, true},  // 10 <= L < 40
        {ja5, 0.0, false, false},  // L < 10 outside Japanese
        {ja45, 0.0, true, false},
        {"", 0.0, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isImplausibleSegment(c.text, c.duration, c.japanese), c.implausible)
            << c.text << " in " << c.duration << " s, japanese " << c.japanese;
}

TEST(TextCleanupTest, RepetitionHallucinations) {
    struct Case {
        std::string text;
        bool repeated;
    } cases[] = {
        {" さようなら。 ", true},  // stock phrase, trimmed
        {"\u3000ご視聴ありがとうございました", true},
        {"さようなら。また明日", false},
        {"", true},
        {"、。、。", true},
        {"!?…", true},
        {"あ", false},
        {"あいう", false},
        {times("あ", 5), true},
        {times("あ", 4), false},
        {times("ありがとう", 5), true},
        {times("ありがとう", 4), false},
        {times("ありがとう", 5, "、"), true},
        {times("ありがとう", 5, " "), true},
        {times("ありがとう", 5, "。\u3000"), true},
        {"今日は" + times("ね", 5) + "晴れです", true},  // a run inside the text
        {times("abcdefghijk", 5), false},                // units are at most 10 characters
        {times("が\u3099", 5), true},                    // clusters, not scalars
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRepetitionHallucination(c.text, 5, 10), c.repeated) << c.text;
}

TEST(TextCleanupTest, SimilarRepetitionComparesEachBlockWithTheFirst) {
    struct Case {
        std::string text;
        bool exact;
        bool similar;
    } cases[] = {
        // Blocks at similarity 0.8 to the first: not exact, but similar.
        {"すみませんすみませえすみませんすみまへんすみません", false, true},
        // Each block is 0.8 similar to the one before, but drifts from the first.
        {"あいうえおあいうえかあいうかかあいかかかあかかかか", false, false},
        {times("すみません", 4) + "すみまへん", false, true},
        {times("すみません", 3) + "おはようございます", false, false},
        {"あいうえ", false, false},  // shorter than five characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isRepetitionHallucination(c.text, 5, 10), c.exact) << c.text;
        EXPECT_EQ(isSimilarRepetition(c.text, 5, 10, 0.8), c.similar) << c.text;
    }
}

TEST(TextCleanupTest, SimilarityRatioOverCharacters) {
    EXPECT_DOUBLE_EQ(similarityRatio("", ""), 1.0);
    EXPECT_DOUBLE_EQ(similarityRatio("あ", ""), 0.0);
    EXPECT_DOUBLE_EQ(similarityRatio("abc", "abd"), 2.0 * 2 / 6);
    EXPECT_DOUBLE_EQ(similarityRatio("すみません", "すみまへん"), 0.8);
    EXPECT_DOUBLE_EQ(similarityRatio("ab", "ba"), 0.5);
}

TEST(TextCleanupTest, NormalizationDropsSpacesAndMarks) {
    EXPECT_EQ(normalizeForRepetition("あ、い。う，え,お. か\u3000き\nく"), "あいうえおかきく");
}

}  // namespace
}  // namespace vorenta
