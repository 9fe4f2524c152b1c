#include <gtest/gtest.h>

#include "text/PieceTiming.h"

namespace vorenta {
namespace {

TEST(PieceTimingTest, CharacterTimingsShareEachWordEvenly) {
    const auto c = characterTimings({{"ab", 1.0, 2.0}, {"", 2.0, 3.0}, {"x", 3.0, 3.0}});
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].character, "a");
    EXPECT_DOUBLE_EQ(c[0].end, 1.5);
    EXPECT_DOUBLE_EQ(c[1].start, 1.5);
    EXPECT_DOUBLE_EQ(c[1].end, 2.0);
    EXPECT_EQ(c[2].character, "x");
    EXPECT_DOUBLE_EQ(c[2].end, 3.0001);  // a word without duration still lasts a little
}

TEST(PieceTimingTest, AlignmentFollowsTheWordsAndEndsAtTheSpan) {
    const std::vector<WordTiming> words = {{"今日", 0.0, 1.0}, {"は", 1.0, 1.2}, {"晴れ", 1.2, 2.0},
                                           {"明日", 3.0, 4.0}, {"は", 4.0, 4.2}, {"雨", 4.2, 5.0}};
    const auto ranges =
        alignPieceTimes({"今日は晴れ。", "明日は雨。"}, characterTimings(words), 0.0, 6.0);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_DOUBLE_EQ(ranges[0].start, 0.0);
    EXPECT_DOUBLE_EQ(ranges[0].end, 2.0);
    // 70 % of the way from the previous end (2.0) toward the detected start (3.0).
    EXPECT_DOUBLE_EQ(ranges[1].start, 2.7);
    EXPECT_DOUBLE_EQ(ranges[1].end, 6.0);
}

TEST(PieceTimingTest, UndetectedPiecesShareWhatIsLeft) {
    const std::vector<WordTiming> words = {{"abc", 0.0, 1.0}};
    const auto ranges = alignPieceTimes({"xyz", "uvw", "abc"}, characterTimings(words), 0.0, 9.0);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_DOUBLE_EQ(ranges[0].end, 3.0);  // a third of the span
    EXPECT_DOUBLE_EQ(ranges[1].start, 3.0);
    EXPECT_DOUBLE_EQ(ranges[1].end, 6.0);    // half of what is left
    EXPECT_DOUBLE_EQ(ranges[2].start, 6.0);  // detected at 0.0, earlier than the previous end
    EXPECT_DOUBLE_EQ(ranges[2].end, 9.0);
    // A detected piece lasts at least 0.05 s.
    const auto tiny = alignPieceTimes({"a", "b"}, characterTimings({{"ab", 0.0, 0.02}}), 0.0, 1.0);
    EXPECT_DOUBLE_EQ(tiny[0].end, 0.05);
}

TEST(PieceTimingTest, WithoutWordTimingsPiecesShareTheSpanBySpokenLength) {
    // あいう is three morae, あ one.
    auto ranges = alignPieceTimes({"あいう", "あ"}, {}, 10.0, 14.0);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_DOUBLE_EQ(ranges[0].start, 10.0);
    EXPECT_DOUBLE_EQ(ranges[0].end, 13.0);
    EXPECT_DOUBLE_EQ(ranges[1].end, 14.0);
    // "hello world" three syllables, "yes" one.
    ranges = distributeByWeight({"hello world", "yes"}, 0.0, 4.0);
    EXPECT_DOUBLE_EQ(ranges[0].end, 3.0);
    EXPECT_DOUBLE_EQ(ranges[1].end, 4.0);
    // Nothing weighs anything: even shares.
    ranges = distributeByWeight({"", ""}, 0.0, 4.0);
    EXPECT_DOUBLE_EQ(ranges[0].end, 2.0);
    EXPECT_DOUBLE_EQ(ranges[1].end, 4.0);
    // Thirds of 0.1 s from 0.7 sum to 0.7999999999999999: the last piece still ends on the span.
    ranges = distributeByWeight({"", "", ""}, 0.7, 0.8);
    EXPECT_EQ(ranges[2].end, 0.8);
}

TEST(PieceTimingTest, MoraAndSyllableEstimates) {
    struct Case {
        const char* text;
        int count;
    } morae[] = {{"tōkyō", 4}, {"kitte", 3},     {"shinbun", 4},
                 {"nani", 2},  {"Gakushuu ", 4}, {"", 1}},
      syllables[] = {{"hello world", 3}, {"queue", 1}, {"rhythm", 1},
                     {"Yay", 1},         {"", 1},      {"a-e", 2}};
    for (const auto& c : morae) EXPECT_EQ(estimateMoraCount(c.text), c.count) << c.text;
    for (const auto& c : syllables) EXPECT_EQ(estimateSyllableCount(c.text), c.count) << c.text;
}

TEST(PieceTimingTest, WordTimingsInRangeKeepTheEndOnlyForTheLastPiece) {
    const std::vector<WordTiming> words = {{"a", 0.0, 0.5}, {"b", 1.0, 1.5}, {"c", 2.0, 2.5}};
    EXPECT_EQ(wordTimingsInRange(words, false, 1.0, 2.0), std::vector<WordTiming>{words[1]});
    EXPECT_EQ(wordTimingsInRange(words, true, 1.0, 2.0),
              (std::vector<WordTiming>{words[1], words[2]}));
    EXPECT_TRUE(wordTimingsInRange(words, true, 3.0, 4.0).empty());
}

}  // namespace
}  // namespace vorenta
