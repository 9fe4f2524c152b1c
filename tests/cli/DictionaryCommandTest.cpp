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
    const std::string id = r.out.substr(0, 36);
    EXPECT_TRUE(std::filesystem::exists(box.documents() / "custom_dictionary.json"));

    r = dictionary("add 深層学習");  // reading proposed from the word
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\tシンソウガクシュウ\t深層学習"), std::string::npos) << r.out;

    r = dictionary("list");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find(id + "\tキカイガクシュウ\t機械学習\n"), 0u) << r.out;

    r = dictionary("apply " + test::shellQuote("機会学習と深層学習について"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "機械学習と深層学習について\n");

    ASSERT_EQ(dictionary("remove " + id).status, 0);
    r = dictionary("apply 機会学習");
    EXPECT_EQ(r.out, "機会学習\n");
}

TEST(DictionaryCommandTest, RefusalsPrintTheEditorsMessageAndExit2) {
    test::Sandbox box;
    ASSERT_EQ(dictionary("add 機械学習 キカイガクシュウ").status, 0);
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"add 学習 ガクシュウ", "単語は3文字以上で入力してください。"},
        {"add 深層学習 シンソ", "読みは4文字以上で入力してください。"},
        {"add 深層学習 しんそうがくしゅう", "読みはカタカナ"},  // nothing of the reading is kept
        {"add 機会学習 キカイガクシュウ", "同じ読みの単語がすでに存在します。"},
        {"remove E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "その ID の項目はありません"},
        {"", "使い方"},
        {"add", "使い方"},
        {"frobnicate", "使い方"},
    };
    for (const auto& c : cases) {
        const auto r = dictionary(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(std::string("エラー: ") + c.message), std::string::npos)
            << c.args << "\n"
            << r.err;
    }
    const std::string listed = dictionary("list").out;  // only the first entry was added
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
}

TEST(DictionaryCommandTest, UnreadableDictionaryIsKeptAsideWhenAddingReplacesIt) {
    test::Sandbox box;
    const auto file = box.documents() / "custom_dictionary.json";
    test::writeText(file, "[{\"id\": broken");
    auto r = dictionary("list");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = dictionary("add 機械学習 キカイガクシュウ");
    ASSERT_EQ(r.status, 0) << r.err;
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
