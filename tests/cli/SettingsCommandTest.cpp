/*
 * Runs the top-level CLI in a Sandbox and checks that `settings` prints every value as
 * "Section.key = value" lines. It checks that `settings set` validates the key and value before
 * saving to vorenta/defaults.json in the config folder. It also checks that a corrupt defaults
 * file leaves the built-in values in force and is renamed aside on the next write.
 */
#include <gtest/gtest.h>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta {
namespace {

std::string cli(const std::string& args) {
    return std::string(VORENTA_CLI) + " " + args;
}

TEST(SettingsCommandTest, EmptyHomePrintsTheDefaults) {
    test::Sandbox box;
    auto r = test::runProcess(cli("settings"));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"TranscriptionSettings.chunkDurationMinutes = 20\n",
                             "TranscriptionSettings.whisperModel = apple\n",
                             "TranscriptionSettings.diarizationMethod = vbx\n",
                             "TranscriptionSettings.markdownPauseGroupStrength = medium\n",
                             "TranscriptionSettings.devideMinLength = 25\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // Printing the defaults does not create the file.
    EXPECT_FALSE(std::filesystem::exists(box.config() / "vorenta" / "defaults.json"));
}

TEST(SettingsCommandTest, SetChecksTheValueAndWrites) {
    test::Sandbox box;
    struct Case {
        const char* args;
        int status;
    } cases[] = {
        {"settings set TranscriptionSettings.chunkDurationMinutes 5", 0},
        {"settings set diarizationMethod lseend", 0},
        {"settings set chunkDurationMinutes five", 2},
        {"settings set diarizationMethod VBx", 2},
        {"settings set noSuchKey 1", 2},
        {"settings set reduceNoise", 2},
    };
    for (const auto& c : cases) {
        auto r = test::runProcess(cli(c.args));
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find("エラー: "), std::string::npos) << c.args;
        }
    }
    // Only the two successful sets must show in the output.
    auto r = test::runProcess(cli("settings"));
    EXPECT_NE(r.out.find("TranscriptionSettings.chunkDurationMinutes = 5\n"), std::string::npos);
    EXPECT_NE(r.out.find("TranscriptionSettings.diarizationMethod = lseend\n"), std::string::npos);
}

TEST(SettingsCommandTest, CorruptDefaultsLeaveDefaultsInForceAndSurviveRenamed) {
    test::Sandbox box;
    const auto file = box.config() / "vorenta" / "defaults.json";
    // Malformed JSON whose 9 must not take effect.
    test::writeText(file, "{\"TranscriptionSettings.chunkDurationMinutes\": 9,,,");
    auto r = test::runProcess(cli("settings"));
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("chunkDurationMinutes = 20\n"), std::string::npos);
    // A successful set writes a new file, and the corrupt one must survive under a renamed name.
    r = test::runProcess(cli("settings set reduceNoise true"));
    ASSERT_EQ(r.status, 0) << r.err;
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
        // rfind with position 0 tests the prefix, and exactly one renamed file holding the
        // original bytes must be found.
        if (e.path().filename().string().rfind("defaults.json.unreadable-", 0) == 0) {
            ++kept;
            EXPECT_EQ(test::readText(e.path()),
                      "{\"TranscriptionSettings.chunkDurationMinutes\": 9,,,");
        }
    }
    EXPECT_EQ(kept, 1);
    EXPECT_NE(test::readText(file).find("\"TranscriptionSettings.reduceNoise\": true"),
              std::string::npos);
}

// Needs no Sandbox. An unknown top-level command gives status 2.
TEST(SettingsCommandTest, HelpListsTheCommandsAndUnknownCommandsFail) {
    auto r = test::runProcess(cli("--help"));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("settings"), std::string::npos);
    r = test::runProcess(cli("frobnicate"));
    EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace vorenta
