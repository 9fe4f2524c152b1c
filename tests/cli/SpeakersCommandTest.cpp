/*
 * Exercises the speakers subcommands list, register, rename and delete against person.json in the
 * sandbox's data folder, with projectText's segments as the source of voices. register takes a
 * project path and names, either bare or as "name in the transcript=name to register". Refused
 * commands must leave the parsed store equal to what it was before. A damaged store makes list
 * fail with status 1 and a warning naming the file, and the next register moves it aside as
 * person.json.unreadable-* while keeping its readable profiles.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ProjectFixture.h"
#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

std::string cli(const std::string& args) {
    return std::string(VORENTA_CLI) + " " + args;
}
std::string q(const fs::path& p) {
    return test::shellQuote(p.string());
}

fs::path personFile(const test::Sandbox& box) {
    return box.data() / "vorenta" / "person.json";
}

// The ids in the list output, in order.
std::vector<std::string> listedIDs(const std::string& out) {
    // Takes each line's text up to its first tab, so "P1\t佐藤花子\t4次元\n" gives "P1".
    std::vector<std::string> ids;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t end = out.find('\n', pos);
        ids.push_back(out.substr(pos, out.find('\t', pos) - pos));
        pos = end + 1;
    }
    return ids;
}

TEST(SpeakersCommandTest, RegisterListRenameDelete) {
    test::Sandbox box;
    const fs::path project = box.documents() / "m.vorenta.json";
    test::writeText(project, test::projectText());
    auto r = test::runProcess(cli("speakers"));
    ASSERT_EQ(r.status, 0) << r.err;
    // An empty store prints this message on stdout with status 0.
    EXPECT_EQ(r.out, "登録された話者はいません\n");

    // Both rows of 山田 (two speaker ids) form one voice; 佐藤 registers under its own name.
    r = test::runProcess(cli("speakers register " + q(project) + " 山田=山田太郎 佐藤"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("登録しました: 山田太郎"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("登録しました: 佐藤"), std::string::npos) << r.out;
    const auto stored = nlohmann::json::parse(test::readText(personFile(box)));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["displayName"], "山田太郎");
    // 0.009999999776482582 is 0.01 stored in single precision and printed as a double.
    EXPECT_EQ(stored[0]["embedding"], nlohmann::json({1.0, 0.009999999776482582, 0.0, 0.0}));

    r = test::runProcess(cli("speakers list"));
    ASSERT_EQ(r.status, 0);
    const auto ids = listedIDs(r.out);
    ASSERT_EQ(ids.size(), 2u);
    // Each listed line is id, name and embedding dimension, separated by tabs.
    EXPECT_NE(r.out.find("\t山田太郎\t4次元\n"), std::string::npos) << r.out;

    // This relies on the list order following the order of registration, with 山田太郎 first and 佐藤
    // second.
    r = test::runProcess(cli("speakers rename " + ids[1] + " 佐藤花子"));
    ASSERT_EQ(r.status, 0) << r.err;
    r = test::runProcess(cli("speakers delete " + ids[0]));
    ASSERT_EQ(r.status, 0) << r.err;
    r = test::runProcess(cli("speakers list"));
    EXPECT_EQ(r.out, ids[1] + "\t佐藤花子\t4次元\n");

    // Registering the same voice again renames the matching profile instead of adding one.
    r = test::runProcess(cli("speakers register " + q(project) + " 佐藤"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("名前を変更しました: 佐藤"), std::string::npos) << r.out;
    EXPECT_EQ(listedIDs(test::runProcess(cli("speakers list")).out),
              std::vector<std::string>{ids[1]});
}

TEST(SpeakersCommandTest, RefusalsChangeNothing) {
    test::Sandbox box;
    const fs::path project = box.documents() / "m.vorenta.json";
    test::writeText(project, test::projectText());
    // One existing profile that every refused command must leave unchanged.
    test::writeText(personFile(box), R"([{"id":"P1","displayName":"既存","embedding":[0,0,1,0]}])");
    const auto before = nlohmann::json::parse(test::readText(personFile(box)));
    struct Case {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {"speakers rename NOPE 名前", 1, "登録話者が見つかりません: NOPE"},
        {"speakers rename P1 ''", 2, "新しい名前が空です"},
        {"speakers rename P1 '   '", 2, "新しい名前が空です"},  // blank is empty
        {"speakers rename P1 '\u3000\t'", 2, "新しい名前が空です"},
        {"speakers delete NOPE", 1, "登録話者が見つかりません"},
        // Well-formed, but the transcript has no such speaker: a failure, not a wrong command.
        {"speakers register " + q(project) + " 田中", 1, "文字起こしにない話者です: 田中"},
        {"speakers register " + q(project) + " 山田=", 2, "登録名が空です"},
        {"speakers register " + q(project) + " '山田= '", 2, "登録名が空です"},
        {"speakers register " + q(project) + " 鈴木", 1, ""},  // no voice: nothing to register
        {"speakers register " + q(box.documents() / "none.vorenta.json") + " 山田", 1,
         "読み込めません"},
        {"speakers frobnicate", 2, "使い方"},
        {"speakers rename P1", 2, "使い方"},
    };
    for (const auto& c : cases) {
        auto r = test::runProcess(cli(c.args));
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        // The parsed JSON is compared, so the check is on content rather than formatting.
        EXPECT_EQ(nlohmann::json::parse(test::readText(personFile(box))), before) << c.args;
    }
    EXPECT_NE(test::runProcess(cli("speakers register " + q(project) + " 鈴木"))
                  .err.find("埋め込み）がないため登録できません: 鈴木"),
              std::string::npos);

    // A full store refuses further registrations.
    nlohmann::json full = nlohmann::json::array();
    // 1000 profiles, each with a one-element embedding, fill the store to its limit.
    for (int i = 0; i < 1000; ++i)
        full.push_back({{"id", "P" + std::to_string(i)}, {"displayName", "n"}, {"embedding", {1}}});
    test::writeText(personFile(box), full.dump());
    auto r = test::runProcess(cli("speakers register " + q(project) + " 山田"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("登録上限に達しています: 話者は最大1000名まで登録できます。"),
              std::string::npos)
        << r.err;
    // The refused registration must not add a profile.
    EXPECT_EQ(nlohmann::json::parse(test::readText(personFile(box))).size(), 1000u);
}

TEST(SpeakersCommandTest, ADamagedStoreSaysSoKeepsItsReadableSpeakersAndSurvivesTheNextSave) {
    struct Case {
        std::string contents;
        std::string listed;    // the lines on stdout
        std::string problem;   // in the warning on stderr
        size_t afterRegister;  // profiles in the new file once 佐藤 is registered
    };
    // A valid profile with a two-dimensional embedding.
    const std::string good = R"({"id":"G","displayName":"良い","embedding":[0.5,-0.5]})";
    const Case cases[] = {
        {"[{\"id\": \"broken\"", "", "登録話者ファイルを読めません", 1},
        {"[" + good + R"(,{"id":"H","displayName":"巨大","embedding":[1e300]}])",
         "G\t良い\t2次元\n", "2件目: 声の特徴（embedding）にありえない大きさの値があります", 2},
        {"[7," + good + R"(,{"id":"I","displayName":3,"embedding":[]}])", "G\t良い\t2次元\n",
         "1件目: 登録話者のオブジェクトではありません。ほか1件", 2},
    };
    for (const Case& c : cases) {
        // Each case gets its own Sandbox so stores do not carry over between cases.
        test::Sandbox box;
        const fs::path project = box.documents() / "m.vorenta.json";
        test::writeText(project, test::projectText());
        test::writeText(personFile(box), c.contents);
        auto r = test::runProcess(cli("speakers list"));
        EXPECT_EQ(r.status, 1) << c.contents;
        EXPECT_EQ(r.out, c.listed) << c.contents;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(personFile(box).string()), std::string::npos) << r.err;
        EXPECT_EQ(test::readText(personFile(box)), c.contents);  // listing never touches it

        r = test::runProcess(cli("speakers register " + q(project) + " 佐藤"));
        ASSERT_EQ(r.status, 0) << r.err;
        int kept = 0;
        for (const auto& e : fs::directory_iterator(personFile(box).parent_path()))
            if (e.path().filename().string().starts_with("person.json.unreadable-")) {
                ++kept;
                EXPECT_EQ(test::readText(e.path()), c.contents);
                EXPECT_NE(r.err.find("退避しました"), std::string::npos) << r.err;
                EXPECT_NE(r.err.find(e.path().string()), std::string::npos) << r.err;
            }
        EXPECT_EQ(kept, 1);
        // The readable profiles are carried into the new file, plus 佐藤.
        EXPECT_EQ(nlohmann::json::parse(test::readText(personFile(box))).size(), c.afterRegister);
        r = test::runProcess(cli("speakers list"));
        EXPECT_EQ(r.status, 0) << r.err;
        // Once the file is rewritten, listing succeeds with nothing on stderr.
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace vorenta
