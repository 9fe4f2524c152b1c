/*
 * Checks three helpers behind the progress display: turning a fraction into a percent, turning
 * seconds into a remaining-time text, and splitting a progress message into its stage and chunk
 * numbers. Each test feeds a table of cases to one function and tags every failure with the input.
 */
#include "core/ProgressText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorenta {
namespace {

// The cases pin clamping to the bar: 1.7 gives 100%, while -0.2 and NaN give 0%. At the edges,
// 0.995 already reads 100% and 0.005 reads 1%.
TEST(ProgressTextTest, PercentRoundsHalfAwayFromZeroWithinTheBar) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double fraction;
        const char* text;
    } cases[] = {
        {0.995, "100%"}, {0.125, "13%"}, {0.5, "50%"},   {0.994, "99%"}, {0.005, "1%"},
        {0.0049, "0%"},  {0.0, "0%"},    {1.0, "100%"},  {1.7, "100%"},  {-0.2, "0%"},
        {nan, "0%"},     {0.885, "89%"}, {0.135, "14%"}, {0.145, "14%"},  // 14.4999… in binary
    };
    for (const auto& c : cases) EXPECT_EQ(formatPercent(c.fraction), c.text) << c.fraction;
}

// Seconds are cut off, not rounded, so 59.9 stays 00:59 and 3599.99 stays 59:59. From 3600 an
// hours field appears without a leading zero and may pass 24: 108061 s is 30:01:01. Negative, NaN
// and infinite inputs all read 00:00.
TEST(ProgressTextTest, RemainingTimeTruncatesAndSwitchesToHoursAtOneHour) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {75, "残り 01:15"},           {59.9, "残り 00:59"},
        {3599.99, "残り 59:59"},      {3600, "残り 1:00:00"},
        {3725, "残り 1:02:05"},       {36000 * 3 + 61, "残り 30:01:01"},
        {0.4, "残り 00:00"},          {-5, "残り 00:00"},
        {std::nan(""), "残り 00:00"}, {std::numeric_limits<double>::infinity(), "残り 00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatRemainingTime(c.seconds), c.text) << c.seconds;
    // Far beyond any recording: still a well-formed text, never undefined arithmetic.
    EXPECT_EQ(formatRemainingTime(1e300).rfind("残り ", 0), 0u);
}

// A chunk group closing the text is split off from the stage, and only its first pair counts:
// "3/12, 4/10" gives 3 of 12. The same pattern inside an error text leaves the whole text as the
// stage, with no numbers.
TEST(ProgressTextTest, StageAndChunkOfTheRunsTexts) {
    struct Case {
        const char* text;
        const char* stage;
        std::optional<int> chunk, count;
    } cases[] = {
        {"音声準備中...", "音声準備中...", {}, {}},
        {"話者分離中... (チャンク2/3)", "話者分離中...", 2, 3},
        {"文字起こし中... (チャンク3/12, 4/10)", "文字起こし中...", 3, 12},
        {"音声分割中... (チャンク1/1)", "音声分割中...", 1, 1},
        {"エラー: ファイル (チャンク1/2).m4a が見つかりません",
         "エラー: ファイル (チャンク1/2).m4a が見つかりません",
         {},
         {}},
        {"完了", "完了", {}, {}},
        {"", "", {}, {}},
    };
    for (const auto& c : cases) {
        const ProgressStage s = splitProgressText(c.text);
        EXPECT_EQ(s.stage, c.stage) << c.text;
        EXPECT_EQ(s.chunk, c.chunk) << c.text;
        EXPECT_EQ(s.chunkCount, c.count) << c.text;
    }
}

}  // namespace
}  // namespace vorenta
