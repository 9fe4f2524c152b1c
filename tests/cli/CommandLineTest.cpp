// What every command of vorenta-cli shares: --help, --version, wrong options, and one table of
// exit statuses applied alike by every command.
#include <gtest/gtest.h>

#include <regex>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta {
namespace {

// Joins the executable path and the arguments into one shell command line; the arguments are not
// quoted here, so callers quote where needed.
std::string cli(const std::string& args) {
    return std::string(VORENTA_CLI) + " " + args;
}

// Every command listed here must pass the shared help and wrong-option checks below.
const char* const kCommands[] = {"transcribe", "export",  "dictionary", "speakers",    "settings",
                                 "models",     "diarize", "whisper",    "check-update"};

TEST(CommandLineTest, EveryCommandAnswersHelpAndRefusesAnUnknownOption) {
    test::Sandbox box;
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        for (const std::string help : {"--help", "-h"}) {
            const auto r = test::runProcess(cli(std::string(command) + " " + help));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            // rfind at position 0 tests for a prefix: the help must begin with the usage line of
            // that very command.
            EXPECT_EQ(r.out.rfind(std::string("使い方: vorenta-cli ") + command, 0), 0u) << r.out;
            // Each command's help must include the shared exit status table, checked here by its
            // last row.
            EXPECT_NE(r.out.find("130  中断されました"), std::string::npos) << r.out;
        }
        // --help after other arguments still answers with the help, and does nothing else.
        const auto late = test::runProcess(cli(std::string(command) + " add x --help"));
        // Status 0 shows the help won over the other words, and the dictionary file checked at the
        // end shows the add was not run.
        EXPECT_EQ(late.status, 0) << late.err;
        // help followed by a command must print exactly the same text as that command with --help.
        EXPECT_EQ(test::runProcess(cli(std::string("help ") + command)).out,
                  test::runProcess(cli(std::string(command) + " --help")).out);

        const auto bad = test::runProcess(cli(std::string(command) + " --no-such-option"));
        // Status 2 marks a command-line mistake: the message goes to stderr, starting with the
        // error prefix and including the usage, and nothing goes to stdout.
        EXPECT_EQ(bad.status, 2) << bad.err;
        EXPECT_EQ(bad.err.rfind("エラー: ", 0), 0u) << bad.err;
        EXPECT_NE(bad.err.find("使い方"), std::string::npos) << bad.err;
        EXPECT_EQ(bad.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(box.documents() / "custom_dictionary.json"));
}

TEST(CommandLineTest, HelpStatesDefaultsAndAllowedValues) {
    struct Case {
        const char* command;
        std::vector<const char*> mentions;
    } cases[] = {
        {"transcribe",
         {"apple, large-v3-v20240930_626MB, large-v3", "vbx, lseend", "auto, ja, en, es, fr, de",
          "1 以上の整数", "--skip-existing", "--progress", "既定: txt", "初期値 20"}},
        {"settings",
         {"chunkDurationMinutes: 1 以上の整数（初期値 20）", "diarizationMethod: vbx, lseend"}},
        {"whisper", {"softmax", "言語トークン 99 個", "既定: 2"}},
        {"dictionary", {"ひらがなはカタカナに直し", "50文字"}},
        {"check-update", {"VORENTA_UPDATE_SERVER"}},
    };
    for (const auto& c : cases) {
        const auto r = test::runProcess(cli(std::string(c.command) + " --help"));
        // Each mention is matched as a substring, so the help may word things freely around it.
        for (const char* m : c.mentions)
            EXPECT_NE(r.out.find(m), std::string::npos) << c.command << ": " << m << "\n" << r.out;
    }
    const auto top = test::runProcess(cli("--help"));
    EXPECT_EQ(top.status, 0);
    // The top-level help must list the whole table: 0, 1, 2, 10 and 130.
    for (const char* m : {"--version", "0    完了", "1    失敗", "2    コマンドラインの誤り",
                          "10   新しいバージョンがあります", "130  中断されました"})
        EXPECT_NE(top.out.find(m), std::string::npos) << m;
}

TEST(CommandLineTest, VersionAndUnknownCommands) {
    const auto v = test::runProcess(cli("--version"));
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(std::regex_match(v.out, std::regex("vorenta-cli [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << v.out;
    // An empty argument string runs the program with no command at all, which counts as a
    // command-line mistake too.
    for (const char* args : {"frobnicate", "help frobnicate", ""}) {
        const auto r = test::runProcess(cli(args));
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

// The same situation ends with the same status whichever command meets it.
TEST(CommandLineTest, OneExitStatusTableForEveryCommand) {
    test::Sandbox box;
    struct Case {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        // Something named that does not exist: 1.
        {"dictionary remove nope", 1, "その ID の項目はありません"},
        {"speakers delete nope", 1, "登録話者が見つかりません"},
        {"speakers rename nope 名前", 1, "登録話者が見つかりません"},
        {"export missing.vorenta.json --format txt", 1, "missing.vorenta.json"},
        {"transcribe missing.m4a", 1, "ファイルを開けません"},
        // A value no command accepts: 2, with the same rule and words for the flag and the setting.
        {"settings set chunkDurationMinutes 0", 2, "1 以上の整数"},
        {"transcribe --chunk-minutes 0 missing.m4a", 2, "1 以上の整数"},
        {"settings set devideMinLength -1", 2, "1 以上の整数"},
        {"settings set lastUpdateCheckTimestamp nan", 2, "0 以上の数値"},
        {"settings set whisperModel tiny", 2, "apple, large-v3-v20240930_626MB, large-v3"},
        {"transcribe --model tiny missing.m4a", 2, "apple, large-v3-v20240930_626MB, large-v3"},
        {"speakers rename nope '  '", 2, "新しい名前が空です"},
        {"transcribe --jobs 2 missing.m4a", 2, "--jobs は 1 だけ"},
        {"transcribe --progress=xml missing.m4a", 2, "auto, line, json, none"},
        {"check-update now", 2, "引数はとりません"},
    };
    for (const auto& c : cases) {
        // Runs from the sandbox root, so relative names such as missing.m4a resolve there.
        const auto r =
            test::runProcess("cd " + test::shellQuote(box.root().string()) + " && " + cli(c.args));
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // None of the refused settings set calls may leave a defaults file behind.
    EXPECT_FALSE(std::filesystem::exists(box.config() / "vorenta" / "defaults.json"));
}

}  // namespace
}  // namespace vorenta
