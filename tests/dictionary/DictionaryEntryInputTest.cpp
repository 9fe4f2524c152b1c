/*
 * Tests the per-keystroke filters and the whole-field check for the entry form. sanitizeWordInput
 * drops line breaks and keeps at most 50 characters, counting a letter with a combining mark as
 * one. sanitizeReadingInput also turns hiragana into katakana and drops kanji and combining marks.
 * entryFieldsFromText either returns EntryFields or refuses with a message; it never cuts a field
 * down.
 */
#include "dictionary/DictionaryEntryInput.h"

#include <gtest/gtest.h>

namespace vorenta {
namespace {

// n ≤ 0 gives an empty string.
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
        {"きかい機械", "きかい機械", "キカイ"},  // hiragana becomes katakana, kanji is dropped
        {"トウキョウたわー", "トウキョウたわー", "トウキョウタワー"},
        {"カ\u3099タ", "カ\u3099タ", "カタ"},  // the combining mark is dropped
        {repeat("ア", 60), repeat("ア", 50), repeat("ア", 50)},
        {repeat("が\u3099", 51), repeat("が\u3099", 50), repeat("ガ", 50)},  // characters
        {"ゝゞゔ ｶﾞ", "ゝゞゔ ｶﾞ", "ヽヾヴ ｶﾞ"},  // half-width katakana is not widened
    };
    // Feeding one input to both filters shows side by side what the word field and the reading
    // field keep from the same typed text.
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeWordInput(c.in), c.word) << c.in;
        EXPECT_EQ(sanitizeReadingInput(c.in), c.reading) << c.in;
    }
}

TEST(DictionaryEntryInputTest, WholeFieldsAreConvertedOrRefusedWithTheReasonNeverCut) {
    struct Case {
        std::string word, reading;
        std::string expectedReading;    // empty when refused
        std::string message;            // part of the refusal
        std::string expectedWord = "";  // empty: the word as given
    } cases[] = {
        {"東京タワー", "トウキョウたわー", "トウキョウタワー", ""},
        {"東京タワー", "とうきょうたわー", "トウキョウタワー", ""},
        {"  深層学習\t", " シンソウガクシュウ\n", "シンソウガクシュウ", "", "深層学習"},
        {"深層学習", "", "シンソウガクシュウ", ""},  // proposed from the word
        {"Deep Learning", "", "Deep Learning", ""},  // ASCII proposal stays as it is
        {"ＡＩ", "ｴｰｱｲ abc", "ｴｰｱｲ abc", ""},        // half-width kana and ASCII kept as given
        {repeat("語", 50), repeat("ゴ", 50), repeat("ゴ", 50), ""},
        {repeat("語", 300), "ゴゴゴゴ", "", kWordTooLongMessage},
        {"深層学習", repeat("シ", 51), "", kReadingTooLongMessage},
        {"深層\n学習", "シンソウ", "", kWordLineBreakMessage},
        {"深層学習", "シンソウ\nガクシュウ", "", kReadingLineBreakMessage},
        {"深層学習", "シンソウ学習", "", "読みに使えない文字があります（学習）"},
        {"深層学習", "シンソウ😀😀", "", "読みに使えない文字があります（😀）"},
        {"𠮷野家", "", "", "単語の読みを決められない文字があります（𠮷"},
        {repeat("機械", 25), "", "", "単語から決めた読みが50文字を超えます"},
    };
    // SCOPED_TRACE tags every failure in this iteration with its word and reading.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word + " / " + c.reading);
        const auto r = entryFieldsFromText(c.word, c.reading);
        if (c.message.empty()) {
            ASSERT_TRUE(std::holds_alternative<EntryFields>(r)) << std::get<std::string>(r);
            EXPECT_EQ(std::get<EntryFields>(r).reading, c.expectedReading);
            EXPECT_EQ(std::get<EntryFields>(r).word,
                      c.expectedWord.empty() ? c.word : c.expectedWord);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(r));
            // Messages are matched by substring, so a row can give only the start of a message, as
            // the 𠮷 row does.
            EXPECT_NE(std::get<std::string>(r).find(c.message), std::string::npos)
                << std::get<std::string>(r);
        }
    }
}

}  // namespace
}  // namespace vorenta
