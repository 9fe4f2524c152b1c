#include <gtest/gtest.h>

#include "dictionary/DictionaryEntryInput.h"

namespace vorenta {
namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(DictionaryEntryInputTest, FieldsKeepWhatTheFormAccepts) {
    struct Case {
        std::string in, word, reading;
    } cases[] = {
        {"機械\n学習\r", "機械学習", ""},
        {"キカイ ｶﾞｸｼｭｳ ABC~", "キカイ ｶﾞｸｼｭｳ ABC~", "キカイ ｶﾞｸｼｭｳ ABC~"},
        {"きかい機械", "きかい機械", ""},      // hiragana and kanji are not readings
        {"カ\u3099タ", "カ\u3099タ", "カタ"},  // the combining mark is dropped
        {repeat("ア", 60), repeat("ア", 50), repeat("ア", 50)},
        {repeat("が\u3099", 51), repeat("が\u3099", 50), ""},  // 50 characters, not scalars
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeWordInput(c.in), c.word) << c.in;
        EXPECT_EQ(sanitizeReadingInput(c.in), c.reading) << c.in;
    }
}

}  // namespace
}  // namespace vorenta
