/*
 * Tests splitSentences(text, atComma, minLength). Japanese text, including full-width Latin, is
 * cut after sentence-ending marks, keeping a closing bracket with its sentence and trimming spaces
 * around pieces. Latin text is cut only at white space after a sentence end or at any line break.
 * With atComma, a comma also cuts, but only when the clauses on both sides reach minLength; blank
 * input gives no pieces.
 */
#include <gtest/gtest.h>

#include "text/SentenceSplitting.h"

namespace vorenta {
namespace {

using Pieces = std::vector<std::string>;

// a10 is 10 characters and b30 30, so with minLength 25 a comma between a10 and b30 never cuts,
// while b30、b30 does.
TEST(SentenceSplittingTest, JapaneseCutsAtSentenceEndsAndLongClauses) {
    const std::string a10 = "ああああああああああ";  // 10 characters
    const std::string b30 = a10 + a10 + a10;
    struct Case {
        std::string text;
        bool atComma;
        int minLength;
        Pieces pieces;
    } cases[] = {
        {"今日は晴れです。明日は雨です。", false, 25, {"今日は晴れです。", "明日は雨です。"}},
        {"「はい。」と言った", false, 25, {"「はい。」", "と言った"}},
        {"\u3000本当？ うん！", false, 25, {"本当？", "うん！"}},
        {"ＡＢＣ。ＤＥＦ", false, 25, {"ＡＢＣ。", "ＤＥＦ"}},  // full-width: Japanese mode
        {a10 + "、" + b30, true, 25, {a10 + "、" + b30}},       // clause before 、 too short
        {b30 + "、" + a10 + "。", true, 25, {b30 + "、" + a10 + "。"}},  // clause after too short
        {b30 + "、" + b30 + "。", true, 25, {b30 + "、", b30 + "。"}},
        {b30 + "、" + b30 + "。", false, 25, {b30 + "、" + b30 + "。"}},
        {" \u3000。", false, 25, {"。"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitSentences(c.text, c.atComma, c.minLength), c.pieces) << c.text;
}

// 3.14 stays whole because no white space follows its period; \r\n and a lone \r both count as one
// break.
TEST(SentenceSplittingTest, LatinCutsAtWhiteSpaceAfterSentenceEnds) {
    struct Case {
        std::string text;
        bool atComma;
        int minLength;
        Pieces pieces;
    } cases[] = {
        {"Hello there. How are you?", false, 25, {"Hello there.", "How are you?"}},
        {"Pi is 3.14 today. Yes", false, 25, {"Pi is 3.14 today.", "Yes"}},
        {"line one\nline two", false, 25, {"line one", "line two"}},
        {"one\r\ntwo\rthree", false, 25, {"one", "two", "three"}},
        {"Stop.\nGo on", false, 25, {"Stop.", "Go on"}},
        {"first part of it, second part of it",
         true,
         5,
         {"first part of it,", "second part of it"}},
        {"first part of it, second part of it", true, 25, {"first part of it, second part of it"}},
        {"first part of it, second part of it", false, 5, {"first part of it, second part of it"}},
        {"1,000 people", true, 1, {"1,000 people"}},  // a comma without white space never cuts
        {"short, a much longer second part. End",
         true,
         10,
         {"short, a much longer second part.", "End"}},
        {"   ", false, 25, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitSentences(c.text, c.atComma, c.minLength), c.pieces) << c.text;
}

}  // namespace
}  // namespace vorenta
