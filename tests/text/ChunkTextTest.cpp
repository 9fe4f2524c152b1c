/*
 * Tests processChunkText, which turns one chunk's recogniser segments into punctuated,
 * dictionary-corrected text and timed rows. As the cases show, the path runs: strip tokens, drop
 * implausible Whisper segments, join, check the joined text for repetition, punctuate (by rule or,
 * when asked, by a language model), apply the dictionary to text but not rawText, then split into
 * pieces with times. The three numbers after the segments place the chunk in file time, so
 * segment-relative word times come out shifted by them.
 */
#include <gtest/gtest.h>

#include "text/ChunkText.h"

namespace vorenta {
namespace {

// A dictionary that writes 雨 as 雪, so that text and rawText can be told apart.
std::string snowDictionary(const std::string& s) {
    std::string out = s;
    // 雨 is three bytes in UTF-8, hence the length 3; find restarts from the front each time, and
    // the loop ends because 雪 never contains 雨.
    for (std::size_t p; (p = out.find("雨")) != std::string::npos;) out.replace(p, 3, "雪");
    return out;
}

// Always available, and returns the same answer whatever instructions and text it is given.
class FixedModel : public LanguageModel {
public:
    std::string answer;
    bool isAvailable() override { return true; }
    std::optional<std::string> complete(const std::string&, const std::string&) override {
        return answer;
    }
};

// Only isJapanese changes; the other options keep their defaults, which later tests override where
// they matter.
ChunkTextOptions japanese() {
    ChunkTextOptions o;
    o.isJapanese = true;
    return o;
}

// Three of the four segments fall to the Whisper filters, so only the first segment's text and
// words survive. The <|ja|> token is stripped before punctuation adds 。 after each です.
TEST(ChunkTextTest, WhisperJapaneseTurnIsFilteredPunctuatedDictionaryAppliedAndSplit) {
    const std::vector<TranscribeSegment> segments = {
        {"<|ja|>今日は晴れです明日は雨です",
         0.0,
         4.0,
         {{"今日", 0.0, 1.0},
          {"は", 1.0, 1.2},
          {"晴れ", 1.2, 1.8},
          {"です", 1.8, 2.0},
          {"明日", 2.5, 3.0},
          {"は", 3.0, 3.2},
          {"雨", 3.2, 3.6},
          {"です", 3.6, 4.0}}},
        {"ご視聴ありがとうございました", 4.0, 8.0, {{"ご視聴", 4.0, 5.0}}},  // stock phrase
        {"[音楽]", 8.0, 9.0, {{"[音楽]", 8.0, 9.0}}},                        // sound label
        {"ああああああ", 9.0, 10.0, {{"ああああああ", 9.0, 10.0}}},          // repetition
    };
    const auto r =
        processChunkText(segments, 100.0, 100.0, 104.0, japanese(), nullptr, snowDictionary);
    EXPECT_EQ(r.rawText, "今日は晴れです。明日は雨です。");
    EXPECT_EQ(r.text, "今日は晴れです。明日は雪です。");
    // The dropped segment's ご視聴 word is not carried over; 0.0 and 4.0 in the segment become 100.0
    // and 104.0.
    ASSERT_EQ(r.wordTimings.size(), 8u);  // only the kept segment's, in file time
    EXPECT_DOUBLE_EQ(r.wordTimings.front().start, 100.0);
    EXPECT_DOUBLE_EQ(r.wordTimings.back().end, 104.0);
    ASSERT_EQ(r.pieces.size(), 2u);
    EXPECT_TRUE(r.split);
    EXPECT_EQ(r.pieces[0].text, "今日は晴れです。");
    EXPECT_EQ(r.pieces[1].text, "明日は雪です。");
    EXPECT_EQ(r.pieces[1].rawText, "明日は雨です。");
    // The first piece ends where its last word です ends, 2.0 s into the chunk, i.e. 102.0; the
    // second starts later because 明日 begins at 2.5.
    EXPECT_DOUBLE_EQ(r.pieces[0].startTime, 100.0);
    EXPECT_DOUBLE_EQ(r.pieces[0].endTime, 102.0);
    EXPECT_GT(r.pieces[1].startTime, 102.0);
    EXPECT_DOUBLE_EQ(r.pieces[1].endTime, 104.0);
    EXPECT_EQ(r.pieces[0].wordTimings.size(), 4u);
    EXPECT_EQ(r.pieces[1].wordTimings.size(), 4u);
}

// Without Japanese mode, segments are joined with a space, the <|en|> token and its space vanish,
// and no marks are added.
TEST(ChunkTextTest, LatinTurnIsJoinedWithSpacesAndLeftAlone) {
    ChunkTextOptions o;  // not Japanese
    const auto r =
        processChunkText({{"<|en|> Hello there.", 0.0, 1.5, {}}, {"Rain is coming.", 1.5, 3.0, {}}},
                         0.0, 0.0, 3.0, o, nullptr, snowDictionary);
    EXPECT_EQ(r.text, "Hello there. Rain is coming.");
    EXPECT_EQ(r.rawText, r.text);
    ASSERT_EQ(r.pieces.size(), 2u);
    EXPECT_EQ(r.pieces[1].text, "Rain is coming.");
    EXPECT_DOUBLE_EQ(r.pieces[1].endTime, 3.0);
}

// With splitting off there is one row spanning the whole chunk, 10.0 to 14.0, even though the text
// holds two sentences.
TEST(ChunkTextTest, WithoutSplittingOneRowCoversTheSpanEvenWhenEmpty) {
    ChunkTextOptions o = japanese();
    o.devideTranscription = false;
    auto r = processChunkText({{"今日は晴れです明日は雨です", 0.0, 4.0, {{"今日", 0.0, 1.0}}}},
                              10.0, 10.0, 14.0, o, nullptr, nullptr);
    ASSERT_EQ(r.pieces.size(), 1u);
    EXPECT_FALSE(r.split);
    EXPECT_EQ(r.pieces[0].text, "今日は晴れです。明日は雨です。");
    EXPECT_DOUBLE_EQ(r.pieces[0].startTime, 10.0);
    EXPECT_DOUBLE_EQ(r.pieces[0].endTime, 14.0);
    EXPECT_EQ(r.pieces[0].wordTimings.size(), 1u);

    // When the kept text is empty, this mode still yields one row, with empty text.
    r = processChunkText({{"バイバイ", 0.0, 1.0, {}}}, 0.0, 0.0, 1.0, o, nullptr, nullptr);
    ASSERT_EQ(r.pieces.size(), 1u);
    EXPECT_EQ(r.pieces[0].text, "");
}

TEST(ChunkTextTest, TheJoinedTextIsCheckedForRepetitionToo) {
    // Each segment alone passes; together they repeat one word five times.
    std::vector<TranscribeSegment> segments;
    // すみません five times only repeats once the segments are joined; with splitting on, an empty
    // result gives no rows at all.
    for (int i = 0; i < 5; ++i) segments.push_back({"すみません", i * 1.0, i * 1.0 + 1.0, {}});
    const auto r = processChunkText(segments, 0.0, 0.0, 5.0, japanese(), nullptr, nullptr);
    EXPECT_EQ(r.text, "");
    EXPECT_TRUE(r.pieces.empty());
}

// usesWhisperEngine off skips the segment filters, yet tokens are still stripped, marks still
// added and the dictionary still applied.
TEST(ChunkTextTest, OtherRecognisersSkipTheFiltersButNotTheJapaneseSteps) {
    ChunkTextOptions o = japanese();
    o.usesWhisperEngine = false;
    struct Case {
        std::vector<TranscribeSegment> segments;
        std::string text;  // "" = no rows
    } cases[] = {
        {{{"。", 0.0, 1.0, {}}}, ""},
        {{{" <|ja|> ", 0.0, 1.0, {}}}, ""},
        {{{"ああ", 0.0, 0.1, {}}, {"あああ", 0.1, 0.2, {}}}, "あああああ。"},  // not filtered
        {{{"雨です", 0.0, 1.0, {}}}, "雪です。"},
    };
    for (const auto& c : cases) {
        const auto r = processChunkText(c.segments, 0.0, 0.0, 1.0, o, nullptr, snowDictionary);
        if (c.text.empty()) {
            EXPECT_TRUE(r.pieces.empty()) << c.segments[0].text;
        } else {
            ASSERT_EQ(r.pieces.size(), 1u) << c.text;
            EXPECT_EQ(r.pieces[0].text, c.text);
        }
    }
}

// The spoken sentence is 33 wide characters, display width 66, inside the width range the
// completion sends to the model.
TEST(ChunkTextTest, ModelCompletionFeedsRawTextWhenAsked) {
    const std::string spoken = "今日は晴れていますが明日は雨が降るそうなので傘を持っていきましょう";
    const std::string completed =
        "今日は晴れていますが、明日は雨が降るそうなので、傘を持っていきましょう。";
    FixedModel model;
    model.answer = completed;
    ChunkTextOptions o = japanese();
    o.devideTranscription = false;
    auto r = processChunkText({{spoken, 0.0, 6.0, {}}}, 0.0, 0.0, 6.0, o, &model, snowDictionary);
    // With completion off, rawText is the rule-based punctuation instead of the model's answer.
    EXPECT_NE(r.rawText, completed);  // completion is off
    o.aiPunctuationCompletion = true;
    r = processChunkText({{spoken, 0.0, 6.0, {}}}, 0.0, 0.0, 6.0, o, &model, snowDictionary);
    EXPECT_EQ(r.rawText, completed);
    EXPECT_EQ(r.text, snowDictionary(completed));
}

}  // namespace
}  // namespace vorenta
