/*
 * Drives the dictionary subcommand (add, list, apply, remove) in a fresh Sandbox for each test,
 * against the custom_dictionary.json store in the sandbox's documents folder. Each run sees what
 * earlier runs in the same test wrote, so the order of steps matters: the id printed by add is
 * what the later remove uses. Malformed command lines must give status 2 and conflicts with stored
 * entries status 1, with stderr starting "エラー: ".
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta {
namespace {

test::ProcessResult dictionary(const std::string& args) {
    return test::runProcess(std::string(VORENTA_CLI) + " dictionary " + args);
}

TEST(DictionaryCommandTest, AddListApplyAndRemoveOnTheSameStore) {
    test::Sandbox box;
    auto r = dictionary("add 機械学習 キカイガクシュウ");
    ASSERT_EQ(r.status, 0) << r.err;
    // The first 36 characters of add's output are the new entry's id, which is the length of a
    // hyphenated UUID like the one in the remove case below.
    const std::string id = r.out.substr(0, 36);
    EXPECT_TRUE(std::filesystem::exists(box.documents() / "custom_dictionary.json"));

    r = dictionary("add 深層学習");  // reading proposed from the word
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\tシンソウガクシュウ\t深層学習"), std::string::npos) << r.out;

    r = dictionary("list");
    ASSERT_EQ(r.status, 0);
    // Position 0 means the first listed line is the first entry added, printed as
    // "id\treading\tword".
    EXPECT_EQ(r.out.find(id + "\tキカイガクシュウ\t機械学習\n"), 0u) << r.out;

    // 機会学習 has the stored reading キカイガクシュウ and is replaced by 機械学習, while 深層学習 already matches its
    // entry and stays as it is.
    r = dictionary("apply " + test::shellQuote("機会学習と深層学習について"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "機械学習と深層学習について\n");

    ASSERT_EQ(dictionary("remove " + id).status, 0);
    // Once the entry is removed, the same input comes back unchanged.
    r = dictionary("apply 機会学習");
    EXPECT_EQ(r.out, "機会学習\n");
}

TEST(DictionaryCommandTest, RefusalsGiveTheReasonAndTheStatusOfTheTable) {
    test::Sandbox box;
    ASSERT_EQ(dictionary("add 機械学習 キカイガクシュウ").status, 0);
    std::string word300;
    // 300 characters, far past the 50-character limit.
    for (int i = 0; i < 300; ++i) word300 += "語";
    struct Case {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        // Wrong values on the command line: 2.
        {"add 学習 ガクシュウ", 2, "単語は3文字以上で入力してください。"},
        {"add 深層学習 シンソ", 2, "読みは4文字以上で入力してください。"},
        {"add 深層学習 深層がくしゅう", 2, "読みに使えない文字があります（深層）"},
        {"add " + word300 + " ゴゴゴゴ", 2, "単語は50文字以内で入力してください。"},
        {"add 深層学習 " + test::shellQuote("シンソウ\nガクシュウ"), 2, "読みに改行は使えません。"},
        {"", 2, "使い方"},
        {"add", 2, "使い方"},
        {"frobnicate", 2, "使い方"},
        {"list --all", 2, "不明なオプションです: --all"},
        // Understood, but the stored entries do not allow it: 1.
        {"add 機会学習 キカイガクシュウ", 1, "同じ読みの単語がすでに存在します。"},
        {"add 機会学習 きかいがくしゅう", 1, "同じ読みの単語がすでに存在します。"},
        {"remove E621E1F8-C36C-495A-93FC-0C247A3E6E5F", 1, "その ID の項目はありません"},
    };
    for (const auto& c : cases) {
        const auto r = dictionary(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        // rfind with position 0 checks that stderr begins with the prefix.
        EXPECT_EQ(r.err.rfind("エラー: ", 0), 0u) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    const std::string listed = dictionary("list").out;  // only the first entry was added
    // A single newline means none of the refused adds was stored.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
}

TEST(DictionaryCommandTest, ReadingsAreConvertedNeverCut) {
    test::Sandbox box;
    struct Case {
        const char* args;
        const char* stored;  // "reading\tword" as listed
    } cases[] = {
        {"add 東京タワー トウキョウたわー", "トウキョウタワー\t東京タワー"},
        {"add 大阪城公園 おおさかじょうこうえん", "オオサカジョウコウエン\t大阪城公園"},
        {"add 'ＡＩ検索' 'ｴｰｱｲ ｹﾝｻｸ'", "ｴｰｱｲ ｹﾝｻｸ\tＡＩ検索"},  // half-width kept as typed
    };
    for (const auto& c : cases) {
        const auto r = dictionary(c.args);
        ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
        // Both add's output and the later list must show the stored form. Hiragana comes back as
        // katakana, and half-width kana stays as typed.
        EXPECT_NE(r.out.find(std::string("\t") + c.stored + "\n"), std::string::npos) << r.out;
        EXPECT_NE(dictionary("list").out.find(std::string("\t") + c.stored + "\n"),
                  std::string::npos);
    }
}

TEST(DictionaryCommandTest, AnEmptyDictionarySaysSoOnStderr) {
    test::Sandbox box;
    const auto r = dictionary("list");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");  // scripts reading entries read none
    EXPECT_NE(r.err.find("カスタム辞書に項目はありません"), std::string::npos) << r.err;
}

TEST(DictionaryCommandTest, UnreadableDictionaryIsKeptAsideWhenAddingReplacesIt) {
    test::Sandbox box;
    const auto file = box.documents() / "custom_dictionary.json";
    // Malformed JSON that cannot be parsed.
    test::writeText(file, "[{\"id\": broken");
    auto r = dictionary("list");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = dictionary("add 機械学習 キカイガクシュウ");
    ASSERT_EQ(r.status, 0) << r.err;
    // The add that writes the store moves the unreadable file aside and reports this on stderr.
    EXPECT_NE(r.err.find("退避しました"), std::string::npos);
    int kept = 0;
    for (const auto& f : std::filesystem::directory_iterator(box.documents()))
        if (f.path().filename().string().find("custom_dictionary.json.unreadable-") == 0) {
            ++kept;
            EXPECT_EQ(test::readText(f.path()), "[{\"id\": broken");
        }
    EXPECT_EQ(kept, 1);
}

}  // namespace
}  // namespace vorenta
