/*
 * Tests completePunctuationWithLanguageModel against a scripted model. The text goes to the model
 * only when the model is available and the text's display width lies in a middle range, and then
 * with kPunctuationInstructions. The answer, with its outer white space trimmed, replaces the
 * input only when it differs from it in punctuation marks alone; any other answer, or none, gives
 * back the input unchanged. displayWidth counts wide characters as two columns.
 */
#include <gtest/gtest.h>

#include "text/PunctuationCompletion.h"

namespace vorenta {
namespace {

// Stands in for the model's answer; the test is about the checks around it.
class ScriptedModel : public LanguageModel {
public:
    // available drives isAvailable, answer std::nullopt stands for the model giving nothing, and
    // calls with the last* fields record what was sent.
    bool available = true;
    std::optional<std::string> answer;
    int calls = 0;
    std::string lastInstructions, lastText;

    bool isAvailable() override { return available; }
    std::optional<std::string> complete(const std::string& instructions,
                                        const std::string& text) override {
        ++calls;
        lastInstructions = instructions;
        lastText = text;
        return answer;
    }
};

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Full-width letters, Hangul, 。 and the ideographic space take two columns; half-width katakana
// one.
TEST(PunctuationCompletionTest, DisplayWidthCountsWideScalarsTwice) {
    struct Case {
        const char* text;
        int width;
    } cases[] = {{"", 0},   {"abc", 3}, {"日本語", 6}, {"ｱ", 1}, {"Ａ", 2},
                 {"한", 2}, {"。", 2},  {"\u3000", 2}, {"é", 1}};
    for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
}

// The boundaries show the rule 50 < width < 120: 25 あ (50) is not sent, 26 あ (52) and 51 a (51)
// are, 59 あ plus a (119) is, 60 あ (120) is not.
TEST(PunctuationCompletionTest, OnlyMidWidthTextsAreSent) {
    struct Case {
        std::string text;
        bool sent;
    } cases[] = {
        {repeat("あ", 25), false},                                  // width 50
        {repeat("あ", 26), true},                                   // width 52
        {repeat("a", 51), true},   {repeat("あ", 59) + "a", true},  // width 119
        {repeat("あ", 60), false},                                  // width 120
    };
    for (const auto& c : cases) {
        ScriptedModel model;
        model.answer = c.text;
        completePunctuationWithLanguageModel(c.text, &model);
        EXPECT_EQ(model.calls, c.sent ? 1 : 0) << displayWidth(c.text);
        if (c.sent) {
            EXPECT_EQ(model.lastText, c.text);
            EXPECT_EQ(model.lastInstructions, kPunctuationInstructions);
        }
    }
}

// The input is 34 wide characters, width 68, so it is sent. Full-width comma and middle dot count
// as marks, and dropping marks, even the trailing 、, is accepted.
TEST(PunctuationCompletionTest, AnswerIsUsedOnlyWhenOnlyPunctuationChanged) {
    const std::string text = "今日は晴れですが明日は雨が降るそうなので傘を持って出かけましょうね、";
    const std::string punctuated =
        "今日は晴れですが、明日は雨が降るそうなので、傘を持って出かけましょうね。";
    struct Case {
        const char* what;
        std::optional<std::string> answer;
        std::string result;
    } cases[] = {
        {"accepted", punctuated, punctuated},
        {"full-width comma and middle dot",
         "今日は晴れですが，明日は雨が降るそうなので・傘を持って出かけましょうね。",
         "今日は晴れですが，明日は雨が降るそうなので・傘を持って出かけましょうね。"},
        {"removed punctuation",
         "今日は晴れですが明日は雨が降るそうなので傘を持って出かけましょうね",
         "今日は晴れですが明日は雨が降るそうなので傘を持って出かけましょうね"},
        {"wrapped in line breaks", "\n\n " + punctuated + "\u3000\n", punctuated},
        {"changed character",
         "今日は晴れですが、明日は雪が降るそうなので、傘を持って出かけましょうね。", text},
        {"space inside",
         "今日は晴れですが、 明日は雨が降るそうなので、傘を持って出かけましょうね。", text},
        {"line break inside",
         "今日は晴れですが。\n明日は雨が降るそうなので、傘を持って出かけましょうね。", text},
        {"refusal", "どのようなテキストを補完しますか？", text},
        {"refusal quoting the task", "句読点のみを補完しました。" + punctuated, text},
        {"only marks", std::string("、。"), text},
        {"no answer", std::nullopt, text},
    };
    for (const auto& c : cases) {
        ScriptedModel model;
        model.answer = c.answer;
        EXPECT_EQ(completePunctuationWithLanguageModel(text, &model), c.result) << c.what;
    }
}

// 26 marks give width 52, so the model is asked; its blank answer trims to empty, matching the
// empty mark-free input, yet is still refused.
TEST(PunctuationCompletionTest, EmptyPunctuationOnlyAnswerForPunctuationOnlyText) {
    // Removing every mark from a text of marks leaves nothing on both sides; an empty answer is
    // still not used.
    const std::string marks = repeat("、。", 13);
    ScriptedModel model;
    model.answer = "   ";
    EXPECT_EQ(completePunctuationWithLanguageModel(marks, &model), marks);
}

// An unavailable model is never called, and a null model gives the input back.
TEST(PunctuationCompletionTest, UnavailableOrMissingModelGivesTheInput) {
    const std::string text = repeat("あ", 30);
    ScriptedModel model;
    model.available = false;
    model.answer = text + "。";
    EXPECT_EQ(completePunctuationWithLanguageModel(text, &model), text);
    EXPECT_EQ(model.calls, 0);
    EXPECT_EQ(completePunctuationWithLanguageModel(text, nullptr), text);
}

}  // namespace
}  // namespace vorenta
