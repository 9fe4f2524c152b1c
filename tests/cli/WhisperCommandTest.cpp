// vorenta-cli whisper over real files: a random model written by tools/whisper-synth and a tone
// encoded by ffmpeg; the command line, the JSON shape, and the errors of bad input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta {
namespace {

// Same helper as in the transcribe tests: args is appended unquoted after the binary path.
std::string cli(const std::string& args) {
    return std::string(VORENTA_CLI) + " " + args;
}

// Each test gets its own sandbox. It uses python3 and whisper_synth.py to build a small random
// model (one layer, state 32, two heads, text context 16) and a 1.5 s stereo 440 Hz tone as m4a.
// If either step fails, setup aborts.
class WhisperCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = box_.tmp();
        std::filesystem::create_directories(dir_);
        const auto tool = test::sourceDir() / "tools" / "whisper-synth" / "whisper_synth.py";
        model_ = dir_ / "model.bin";
        auto r = test::runProcess("/usr/bin/python3 " + test::shellQuote(tool.string()) + " " +
                                  test::shellQuote(model_.string()) +
                                  " --layers 1 --state 32 --heads 2 --text-ctx 16");
        ASSERT_EQ(r.status, 0) << r.err;
        audio_ = dir_ / "tone.m4a";
        r = test::runProcess("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1.5 -ac 2 " +
                             test::shellQuote(audio_.string()));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Quotes a path for the shell.
    std::string q(const std::filesystem::path& p) { return test::shellQuote(p.string()); }

    test::Sandbox box_;
    std::filesystem::path dir_, model_, audio_;
};

// With "en" forced, the output reports that language and no probability. With "auto", it reports a
// detected language and a probability above zero. The model weights are random, so the segments
// can hold anything; the loop only checks the shape of each one.
TEST_F(WhisperCommandTest, JsonHasSegmentsWordsAndTheLanguage) {
    for (const char* language : {"en", "auto"}) {
        auto r = test::runProcess(cli("whisper " + q(audio_) + " --model " + q(model_) +
                                      " --json --threads 1 --language " + language +
                                      " --no-fallback --suppress-blank"));
        ASSERT_EQ(r.status, 0) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        ASSERT_TRUE(j["segments"].is_array());
        if (std::string(language) == "en") {
            EXPECT_EQ(j["language"], "en");
            EXPECT_FALSE(j.contains("languageProbability"));
        } else {
            EXPECT_TRUE(j["language"].is_string());
            EXPECT_GT(j["languageProbability"].get<double>(), 0.0);
        }
        for (const auto& s : j["segments"]) {
            EXPECT_TRUE(s["text"].is_string());
            EXPECT_LE(s["start"].get<double>(), s["end"].get<double>());
            EXPECT_TRUE(s["tokens"].is_array());
            EXPECT_TRUE(s["words"].is_array());
        }
    }
}

// Misuse of the command line exits with status 2, and a model or audio file that fails to load
// exits with status 1. Every case must print "エラー: " and the part of the message given in the
// case.
TEST_F(WhisperCommandTest, BadCommandLinesAndBadInput) {
    test::writeText(dir_ / "garbage.bin", "this is not a model");
    test::writeText(dir_ / "garbage.m4a", "this is not audio");
    struct Case {
        std::string args;
        int status;
        const char* message;  // part of stderr
    } cases[] = {
        {"whisper " + q(audio_), 2, "使い方"},
        {"whisper --model " + q(model_), 2, "使い方"},
        {"whisper " + q(audio_) + " --model " + q(model_) + " --threads 0", 2, "--threads"},
        {"whisper " + q(audio_) + " --model " + q(model_) + " --language xx", 2, "言語コード"},
        {"whisper " + q(audio_) + " --model " + q(model_) + " --max-initial-timestamp x", 2,
         "--max-initial-timestamp"},
        {"whisper " + q(audio_) + " --model " + q(model_) + " --bogus", 2, "不明なオプション"},
        {"whisper " + q(audio_) + " --model " + q(dir_ / "garbage.bin"), 1,
         "形式が正しくありません"},
        {"whisper " + q(audio_) + " --model " + q(dir_ / "absent.bin"), 1, "開けません"},
        {"whisper " + q(dir_ / "garbage.m4a") + " --model " + q(model_), 1, "エラー: "},
    };
    for (const auto& c : cases) {
        const auto r = test::runProcess(cli(c.args));
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find("エラー: "), std::string::npos) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
}

}  // namespace
}  // namespace vorenta
