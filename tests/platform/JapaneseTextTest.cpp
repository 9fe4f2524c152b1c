/*
 * Exercises the jtext tokenizer and its reading helpers. Each token carries its surface text, a
 * byte range, a UTF-16 range and a katakana reading. katakanaOf falls back when there is no
 * dictionary reading, romanize joins the readings of each word, and tokenizing from several
 * threads must match the main thread's result.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/JapaneseText.h"

namespace vorenta {
namespace {

TEST(JapaneseTextTest, TokensCarryByteAndUtf16RangesAndReadings) {
    // 𠮷 lies outside the BMP: two UTF-16 units, four bytes; the space belongs to no token.
    const std::string text = "𠮷野 機会学習ABC";
    const auto tokens = jtext::tokenize(text);
    ASSERT_GE(tokens.size(), 3u);
    // Each byte range must slice exactly the token's surface out of the original text.
    for (const auto& t : tokens)
        EXPECT_EQ(text.substr(t.byteBegin, t.byteEnd - t.byteBegin), t.surface);
    // Returns the first token with this surface. If none is found, it records a failure and
    // returns an empty token, so later checks fail instead of crashing.
    const auto find = [&](const std::string& s) {
        for (const auto& t : tokens)
            if (t.surface == s) return t;
        ADD_FAILURE() << "no token " << s;
        return jtext::TextToken{};
    };
    const auto kikai = find("機会");
    EXPECT_EQ(kikai.reading, "キカイ");
    EXPECT_EQ(kikai.byteBegin, text.find("機会"));
    // 𠮷(2) 野(1) space(1) = 4 UTF-16 units before 機会.
    EXPECT_EQ(kikai.utf16Begin, 4u);
    EXPECT_EQ(kikai.utf16End, 6u);
    EXPECT_EQ(find("学習").reading, "ガクシュウ");
    const auto abc = find("ABC");
    // A Latin token gets no dictionary reading.
    EXPECT_EQ(abc.reading, "");
    // 6 units run up to the end of 機会, then 学習 adds 2 and ABC adds 3, ending at 11.
    EXPECT_EQ(abc.utf16End, 11u);
}

TEST(JapaneseTextTest, KatakanaFallsBackThroughTransliteration) {
    struct Case {
        const char* text;
        const char* katakana;
    } cases[] = {
        {"学習", "ガクシュウ"},  // dictionary reading
        {"ぴえん", "ピエン"},    // unknown hiragana word
        {"kyouto", "キョウト"},  // Latin letters
    };
    for (const auto& c : cases) {
        const auto tokens = jtext::tokenize(c.text);
        // Each input must come out as a single token, so katakanaOf sees the whole word.
        ASSERT_EQ(tokens.size(), 1u) << c.text;
        EXPECT_EQ(jtext::katakanaOf(tokens[0]), c.katakana) << c.text;
    }
}

TEST(JapaneseTextTest, RomanisationFollowsReadingsWordByWord) {
    // Each word's reading is romanized and followed by a space, the last one included. Latin text
    // passes through as written.
    EXPECT_EQ(jtext::romanize("機会学習"), "kikai gakushuu ");
    EXPECT_EQ(jtext::romanize("OK です"), "OK desu ");
    EXPECT_EQ(jtext::romanize(""), "");
    EXPECT_EQ(jtext::latinToKatakana("sushi"), "スシ");
    // Only hiragana is converted; kanji are left as they are.
    EXPECT_EQ(jtext::hiraganaToKatakana("ひらがな漢字"), "ヒラガナ漢字");
}

TEST(JapaneseTextTest, EachThreadHasItsOwnTagger) {
    const std::string text = "今日は晴れですけど明日は雨です";
    const auto expected = jtext::tokenize(text);
    std::vector<std::size_t> counts(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < counts.size(); ++i)
        threads.emplace_back([&, i] {
            // counts[i] is written only by thread i, so the counters need no lock.
            for (int k = 0; k < 50; ++k)
                if (jtext::tokenize(text).size() == expected.size()) ++counts[i];
        });
    for (auto& t : threads) t.join();
    for (auto c : counts) EXPECT_EQ(c, 50u);
}

}  // namespace
}  // namespace vorenta
