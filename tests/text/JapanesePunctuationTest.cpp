#include <gtest/gtest.h>

#include "text/JapanesePunctuation.h"

namespace vorenta {
namespace {

TEST(JapanesePunctuationTest, MarksFollowPhraseEndingsByWhatComesNext) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        // The longer comma ending beats です; a kanji after it takes 、, the end takes 。.
        {"今日は晴れですけど明日は雨です", "今日は晴れですけど、明日は雨です。"},
        {"雨です明日", "雨です。明日。"},          // period ending before a kanji
        {"行きますよ", "行きますよ。"},            // hiragana after the ending: no mark there
        {"雨ですけど", "雨ですけど。"},            // comma ending at the end: only the final 。
        {"はい、そうです?", "はい、そうです?。"},  // half-width ? is not a final mark
        {"はい、、そうです。。", "はい、そうです。"},  // repeated marks collapse
        {"今日は 晴れ", "今日は晴れ。"},               // spaces between tokens are dropped
        {"本当ですか？", "本当ですか？"},
    };
    for (const auto& c : cases) EXPECT_EQ(insertJapanesePunctuation(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorenta
