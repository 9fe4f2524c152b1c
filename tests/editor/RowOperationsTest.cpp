/*
 * Tests the editor's row operations. Each takes the rows and a target or selection and returns an
 * optional edit holding the new rows and the new selection, or nothing when the operation does not
 * apply. splitAtPunctuation also returns a refusal string. splitTiming and matchWordTimings choose
 * the boundary time and divide the word timings between the halves. splitDisplayWidth supplies the
 * widths used for the proportional estimate.
 */
#include <gtest/gtest.h>

#include "EditorFixtures.h"
#include "editor/EditorText.h"
#include "editor/RowOperations.h"
#include "editor/SplitTiming.h"

namespace vorenta::editor {
namespace {

using test::row;
using test::texts;
using Texts = std::vector<std::string>;

// The table fixes which mark each text is split at, or which refusal it gets. The rows 前 and 後
// around the target must come through unchanged.
TEST(SplitAtPunctuationTest, ChoosesTheMarkOrRefuses) {
    const struct {
        const char* text;
        Texts halves;         // empty when refused
        const char* refusal;  // empty when split
    } cases[] = {
        {"今日は晴れ。明日は雨。", {"今日は晴れ。", "明日は雨。"}, ""},
        {"一つ目。二つ目。三つ目。", {}, kSplitNoMark},
        {"はい、そうです、どうも", {"はい、", "そうです、どうも"}, ""},
        {"はい、そうです。どうも。", {"はい、そうです。", "どうも。"}, ""},  // 。 before 、
        {"Hello world. Good bye.", {"Hello world.", "Good bye."}, ""},
        {"one, two, three", {"one,", "two, three"}, ""},
        {"  \n 今日は。 明日も。\n", {"今日は。", "明日も。"}, ""},
        {"はい。、。", {}, kSplitNoMark},
        {"はい", {}, kSplitNoMark},
        {" \u3000\n", {}, kSplitNoText},
    };
    for (const auto& c : cases) {
        std::vector<SpeakerSegment> rows = {row(0, 1, "前"), row(2, 6, c.text), row(7, 8, "後")};
        const SplitOutcome out = splitAtPunctuation(rows, 1);
        EXPECT_EQ(out.refusal, c.refusal) << c.text;
        if (c.halves.empty()) {
            EXPECT_FALSE(out.edit) << c.text;
            continue;
        }
        ASSERT_TRUE(out.edit) << c.text;
        EXPECT_EQ(texts(out.edit->rows), (Texts{"前", c.halves[0], c.halves[1], "後"})) << c.text;
    }
    // An index past the end gives no edit and an empty refusal, not kSplitNoMark.
    EXPECT_FALSE(splitAtPunctuation({row(0, 1, "あ。い")}, 1).edit);
    EXPECT_EQ(splitAtPunctuation({row(0, 1, "あ。い")}, 1).refusal, "");
}

// Both halves copy every field of the source row except text, rawText and the shared boundary
// time, and the second half also gets a new id. rawText becomes the half's text and is not cut
// from the old rawText.
TEST(SplitAtPunctuationTest, HalvesKeepTheRowAndShareTheBoundary) {
    SpeakerSegment source = row(0, 8, "あ。いうえ", "Person 2");
    source.speakerDisplayName = "佐藤";
    source.embedding = {0.5f, 0.5f};
    source.confidence = 0.7f;
    source.split = true;
    source.isSpeakerManuallyEdited = true;
    source.rawText = "別の生テキスト";
    const auto out = splitAtPunctuation({source}, 0);
    ASSERT_TRUE(out.edit);
    const auto& halves = out.edit->rows;
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_FALSE(out.edit->selection);

    // "あ。" is 4 wide and "いうえ" 6 wide: 0.4 of the way through 8 seconds.
    SpeakerSegment first = source, second = source;
    first.endTime = second.startTime = 3.2;
    first.text = first.rawText = "あ。";
    second.text = second.rawText = "いうえ";
    second.id = halves[1].id;
    EXPECT_EQ(halves[0], first);
    EXPECT_EQ(halves[1], second);
    EXPECT_NE(halves[1].id, source.id);
}

TEST(SplitAtCaretTest, CutsAtTheUtf16OffsetOrDoesNothing) {
    const std::string text = "はい 😀 そうです";  // は い ␠ 😀(2) ␠ そ う で す
    const struct {
        size_t offset;
        Texts halves;
    } cases[] = {
        {2, {"はい", "😀 そうです"}},
        {3, {"はい", "😀 そうです"}},
        {4, {"はい", "😀 そうです"}},  // inside the surrogate pair: before the emoji
        {5, {"はい 😀", "そうです"}},
        {0, {}},
        {10, {}},
        {11, {}},
    };
    // The text is 10 UTF-16 units long (2 + 1 + 2 + 1 + 4), so offset 10 or 0 would leave one half
    // empty and is refused, like 11.
    for (const auto& c : cases) {
        const auto edit = splitAtCaret({row(0, 4, text)}, 0, c.offset);
        if (c.halves.empty()) {
            EXPECT_FALSE(edit) << c.offset;
            continue;
        }
        ASSERT_TRUE(edit) << c.offset;
        EXPECT_EQ(texts(edit->rows), c.halves) << c.offset;
    }
    // Offset 3 leaves only spaces on the right. Row 1 does not exist.
    EXPECT_FALSE(splitAtCaret({row(0, 4, "はい   ")}, 0, 3));  // a blank half
    EXPECT_FALSE(splitAtCaret({row(0, 4, "はい")}, 1, 1));
}

// Gives count back-to-back words, each lasting `each` seconds and starting at 0.
std::vector<WordTiming> evenWords(const std::string& word, int count, double each) {
    std::vector<WordTiming> words;
    for (int i = 0; i < count; ++i) words.push_back({word, i * each, (i + 1) * each});
    return words;
}

TEST(SplitTimingTest, MatchesTheLeftTextAgainstTheWordTimings) {
    using W = std::vector<WordTiming>;
    // Worked times: "あ" is 2 of 8 width over 8 s, giving 2.0. For the pause case, 2.5 + 0.7 × (2.6
    // − 2.5) = 2.57. For the cut word, 今日は is 6 of 今日は晴れ's 10 width over 0–2 s, giving 1.2. The
    // tolerance case falls back to 12/18 of 10 s, and the short tail gives 6/12 of 2 s = 1.0.
    const struct {
        const char* name;
        double start, end;
        W words;
        const char* left;
        const char* right;
        double time;
        W leftWords, rightWords;
    } cases[] = {
        {"no timings: width-proportional estimate", 0, 8, {}, "あ", "いうえ", 2.0, {}, {}},
        {"blank texts: the middle", 2, 4, {}, "", "", 3.0, {}, {}},
        {"whole word, 70% into the pause",
         0,
         4,
         {{"今日は", 0, 1},
          {"晴れ", 1.2, 2},
          {"です", 2, 2.5},
          {"明日も", 2.6, 3.4},
          {"晴れ", 3.4, 4}},
         "今日は晴れです。",
         "明日も晴れ",
         2.57,
         {{"今日は", 0, 1}, {"晴れ", 1.2, 2}, {"です", 2, 2.5}},
         {{"明日も", 2.6, 3.4}, {"晴れ", 3.4, 4}}},
        {"cut word, by display width",
         0,
         3,
         {{"今日は晴れ", 0, 2}, {"です", 2, 3}},
         "今日は",
         "晴れです",
         1.2,
         {{"今日は", 0, 1.2}},
         {{"晴れ", 1.2, 2}, {"です", 2, 3}}},
        {"trailing punctuation in the word still consumes it",
         0,
         2,
         {{"はいそう。", 0, 1}, {"です", 1, 2}},
         "はいそう",
         "です",
         1.0,
         {{"はいそう。", 0, 1}},
         {{"です", 1, 2}}},
        {"nearest of several matches",
         0,
         4,
         evenWords("はい", 8, 0.5),
         "はいはいはい",
         "はい",
         3.0,
         evenWords("はい", 6, 0.5),
         {{"はい", 3, 3.5}, {"はい", 3.5, 4}}},
        {"match farther than the tolerance: timings dropped",
         0,
         10,
         {{"はいそうです", 0, 4}, {"ええと", 4, 10}},
         "はいそうです",
         "ええと",
         10.0 * 12 / 18,
         {},
         {}},
        {"tail shorter than three characters: no match",
         0,
         2,
         {{"はい", 0, 1}, {"どうぞ", 1, 2}},
         "はい。",
         "どうぞ",
         1.0,
         {},
         {}},
    };
    for (const auto& c : cases) {
        // Joining left and right makes the split point exactly where the left text ends.
        SpeakerSegment r = row(c.start, c.end, std::string(c.left) + c.right);
        r.wordTimings = c.words;
        const SplitTimingResult out = splitTiming(r, c.left, c.right);
        EXPECT_NEAR(out.time, c.time, 1e-9) << c.name;
        ASSERT_EQ(out.left.size(), c.leftWords.size()) << c.name;
        ASSERT_EQ(out.right.size(), c.rightWords.size()) << c.name;
        for (size_t i = 0; i < c.leftWords.size(); ++i) {
            EXPECT_EQ(out.left[i].text, c.leftWords[i].text) << c.name;
            EXPECT_NEAR(out.left[i].start, c.leftWords[i].start, 1e-9) << c.name;
            EXPECT_NEAR(out.left[i].end, c.leftWords[i].end, 1e-9) << c.name;
        }
        for (size_t i = 0; i < c.rightWords.size(); ++i) {
            EXPECT_EQ(out.right[i].text, c.rightWords[i].text) << c.name;
            EXPECT_NEAR(out.right[i].start, c.rightWords[i].start, 1e-9) << c.name;
            EXPECT_NEAR(out.right[i].end, c.rightWords[i].end, 1e-9) << c.name;
        }
    }
}

TEST(SplitTimingTest, MatchTimeStaysInsideTheRow) {
    // The pause after the matched word runs past the row's end.
    const std::vector<WordTiming> words = {{"おはよう", 0, 1.9}, {"ございます", 3.0, 4.0}};
    // The pause rule would give 1.9 + 0.7 × 1.1 = 2.67, which is clamped to the row end of 2.
    // charIdx 3 is the last of おはよう's four characters.
    const auto m = matchWordTimings("おはよう", words, 1.9, 0, 2);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isWholeWordConsumed);
    EXPECT_EQ(m->wordIdx, 0u);
    EXPECT_EQ(m->charIdx, 3u);
    EXPECT_DOUBLE_EQ(m->time, 2.0);
}

TEST(SplitDisplayWidthTest, WideRangesCountTwo) {
    const struct {
        const char* text;
        int width;
    } cases[] = {{"", 0},     {"abc", 3}, {"あいう", 6}, {"ＡＢ", 4}, {"ｱｲ", 2},
                 {"한글", 4}, {"😀", 1},   {"、。", 4},   {"\xFF", 1}, {"ᄀ", 2}};
    // ASCII, half-width kana, the emoji and a lone byte that is not valid UTF-8 each count as 1.
    // Hiragana, full-width letters, hangul, jamo and CJK punctuation count as 2.
    for (const auto& c : cases) EXPECT_EQ(splitDisplayWidth(c.text), c.width) << c.text;
}

// The added row copies the target except id, times, text, rawText and wordTimings, and the
// selection moves to it. It starts at the target's end and ends at the next row's start, but never
// before its own start; the last row gets zero length.
TEST(AddRowAfterTest, EmptyRowFillsTheGapToTheNextRow) {
    std::vector<SpeakerSegment> rows = {row(0, 2, "一"), row(3, 5, "二"), row(4.5, 6, "三")};
    rows[0].wordTimings = {{"一", 0, 2}};
    rows[0].embedding = {1, 2};
    const struct {
        size_t target;
        double start, end;
    } cases[] = {{0, 2, 3}, {1, 5, 5}, {2, 6, 6}};  // gap, overlapping next, last row
    for (const auto& c : cases) {
        const auto edit = addRowAfter(rows, c.target);
        ASSERT_TRUE(edit);
        ASSERT_EQ(edit->rows.size(), 4u);
        const SpeakerSegment& added = edit->rows[c.target + 1];
        SpeakerSegment expected = rows[c.target];
        expected.id = added.id;
        expected.startTime = c.start;
        expected.endTime = c.end;
        expected.text = expected.rawText = "";
        expected.wordTimings.clear();
        EXPECT_EQ(added, expected) << c.target;
        EXPECT_NE(added.id, rows[c.target].id);
        EXPECT_EQ(edit->selection, std::vector<size_t>{c.target + 1});
    }
    // Index 3 is past the end, so nothing is added.
    EXPECT_FALSE(addRowAfter(rows, 3));
}

// The selection must cover at least two adjacent rows, given in any order. The first row's
// language picks the join: Japanese rows are trimmed and joined with no space, while the en rows
// keep their own spaces. The merged row keeps the first row's id, speaker and start.
TEST(MergeRowsTest, JoinsByTheFirstRowsLanguage) {
    std::vector<SpeakerSegment> ja = {row(0, 1, " はい "), row(1, 2, "そうです\n"),
                                      row(2, 3, "ね")};
    ja[1].rawText = "生";
    std::vector<SpeakerSegment> en = {row(0, 1, "Hello ", "A", "en"), row(1, 2, "", "B", "ja"),
                                      row(2, 3, " world", "C", "ja")};
    const struct {
        const char* name;
        const std::vector<SpeakerSegment>* rows;
        std::vector<size_t> selection;
        Texts result;
        const char* rawText;  // of the merged row
    } cases[] = {
        {"Japanese", &ja, {0, 1, 2}, {"はいそうですね"}, "はい生ね"},
        {"part", &ja, {2, 1}, {" はい ", "そうですね"}, "生ね"},
        {"English, empty text joined too", &en, {0, 1, 2}, {"Hello  world"}, "Hello  world"},
        {"gap", &ja, {0, 2}, {}, ""},
        {"single", &ja, {1}, {}, ""},
        {"past the end", &ja, {2, 3}, {}, ""},
    };
    for (const auto& c : cases) {
        const auto edit = mergeRows(*c.rows, c.selection);
        if (c.result.empty()) {
            EXPECT_FALSE(edit) << c.name;
            continue;
        }
        ASSERT_TRUE(edit) << c.name;
        EXPECT_EQ(texts(edit->rows), c.result) << c.name;
        const size_t first = *std::min_element(c.selection.begin(), c.selection.end());
        const SpeakerSegment& merged = edit->rows[first];
        EXPECT_EQ(merged.rawText, c.rawText) << c.name;
        EXPECT_EQ(edit->selection, std::vector<size_t>{first}) << c.name;
        EXPECT_EQ(merged.id, (*c.rows)[first].id) << c.name;
        EXPECT_EQ(merged.speakerID, (*c.rows)[first].speakerID) << c.name;
        EXPECT_EQ(merged.startTime, (*c.rows)[first].startTime) << c.name;
        // Every accepted selection ends with row 2, so the merged row ends at 3.0.
        EXPECT_EQ(merged.endTime, 3.0) << c.name;
    }
}

// Row c has no timings, so merging all three drops them. Merging only a and b concatenates theirs
// in order.
TEST(MergeRowsTest, KeepsWordTimingsOnlyWhenEveryRowHasSome) {
    std::vector<SpeakerSegment> rows = {row(0, 1, "a"), row(1, 2, "b"), row(2, 3, "c")};
    rows[0].wordTimings = {{"a", 0, 1}};
    rows[1].wordTimings = {{"b", 1, 1.5}, {"b", 1.5, 2}};
    EXPECT_TRUE(mergeRows(rows, {0, 1, 2})->rows[0].wordTimings.empty());
    EXPECT_EQ(mergeRows(rows, {0, 1})->rows[0].wordTimings,
              (std::vector<WordTiming>{{"a", 0, 1}, {"b", 1, 1.5}, {"b", 1.5, 2}}));
}

// Indexes past the end are skipped if another index is valid. An empty or wholly invalid selection
// gives no edit, while deleting every row gives an edit with no rows.
TEST(DeleteRowsTest, RemovesTheSelectedRows) {
    const std::vector<SpeakerSegment> rows = {row(0, 1, "a"), row(1, 2, "b"), row(2, 3, "c")};
    EXPECT_EQ(texts(deleteRows(rows, {2, 0})->rows), Texts{"b"});
    EXPECT_EQ(texts(deleteRows(rows, {1, 7})->rows), (Texts{"a", "c"}));
    EXPECT_TRUE(deleteRows(rows, {0, 1, 2})->rows.empty());
    EXPECT_FALSE(deleteRows(rows, {}));
    EXPECT_FALSE(deleteRows(rows, {3}));
    EXPECT_EQ(deleteConfirmationText(3), "選択した 3 件のセグメントを削除しますか？");
}

}  // namespace
}  // namespace vorenta::editor
