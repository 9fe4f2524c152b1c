// vorenta-cli transcribe, run as the real binary with the real engines over generated audio.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

std::string cli(const std::string& args) {
    return std::string(VORENTA_CLI) + " " + args;
}

fs::path tone(const fs::path& file, int seconds) {
    const auto r = test::runProcess(
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=300:sample_rate=8000:duration=" +
        std::to_string(seconds) + " -ac 1 " + test::shellQuote(file.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    return file;
}

int filesStartingWith(const fs::path& dir, const std::string& prefix) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
}

TEST(TranscribeCommandTest, WrongCommandLinesAreRefusedWithUsage) {
    test::Sandbox box;
    const auto file = tone(box.root() / "a.wav", 1);
    const std::string f = test::shellQuote(file.string());
    for (const std::string& args : std::vector<std::string>{
             "transcribe", "transcribe --format xyz " + f, "transcribe --format " + f,
             "transcribe --chunk-minutes 0 " + f, "transcribe --chunk-minutes x " + f,
             "transcribe --language xx " + f, "transcribe --model tiny " + f,
             "transcribe --diarization pyannote " + f, "transcribe --fast " + f}) {
        const auto r = test::runProcess(cli(args));
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.err.rfind("エラー: ", 0), 0u) << args << "\n" << r.err;
        EXPECT_NE(r.err.find("使い方"), std::string::npos) << args;
    }
    EXPECT_EQ(filesStartingWith(box.root(), "a."), 1);  // nothing written
}

TEST(TranscribeCommandTest, WritesEachFormatAndReportsFilesItCannotOpen) {
    test::Sandbox box;
    const auto a = tone(box.root() / "meeting.wav", 8);
    const auto out = box.root() / "out";
    const auto r = test::runProcess(cli("transcribe " +
                                        test::shellQuote((box.root() / "missing.wav").string()) +
                                        " " + test::shellQuote(a.string()) +
                                        " --format srt,txt,csv,json,md --chunk-minutes 5 "
                                        "--no-split --save-project --output " +
                                        test::shellQuote(out.string())));
    EXPECT_EQ(r.status, 1) << r.err;  // one file failed, the other ran
    EXPECT_NE(r.err.find("エラー: ファイルを開けません: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("音声準備中..."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("完了 100%"), std::string::npos) << r.err;
    for (const char* name : {"meeting.srt", "meeting.txt", "meeting.csv", "meeting.json",
                             "meeting.md", "meeting.vorenta.json"}) {
        EXPECT_TRUE(fs::exists(out / name)) << name;
        EXPECT_NE(r.out.find((out / name).string()), std::string::npos) << name;
    }
    const auto doc = nlohmann::json::parse(test::readText(out / "meeting.vorenta.json"));
    EXPECT_EQ(doc.at("source"), a.string());
    EXPECT_EQ(doc.at("settings").at("chunkDurationMinutes"), 5);
    EXPECT_EQ(doc.at("settings").at("devideTranscription"), false);
    // The flags held for that run only; temporary audio is gone.
    EXPECT_FALSE(fs::exists(box.config() / "vorenta" / "defaults.json"));
    EXPECT_EQ(filesStartingWith(box.tmp(), "vorenta_"), 0);
    EXPECT_EQ(filesStartingWith(box.tmp(), "chunk_"), 0);
}

TEST(TranscribeCommandTest, AFileThatIsNotMediaFailsWithTheAudioError) {
    test::Sandbox box;
    const auto bogus = box.root() / "notes.m4a";
    test::writeText(bogus, "plain text, not audio");
    const auto r = test::runProcess(cli("transcribe " + test::shellQuote(bogus.string())));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("エラー: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(box.root() / "notes.txt"));
}

TEST(TranscribeCommandTest, InterruptCancelsWritesWhatWasDoneAndExits130) {
    test::Sandbox box;
    const auto a = tone(box.root() / "long.wav", 130);  // three chunks of one minute
    const auto err = box.root() / "err.txt";
    const std::string script =
        cli("transcribe --chunk-minutes 1 " + test::shellQuote(a.string())) + " 2>" +
        test::shellQuote(err.string()) + " & pid=$!; i=0; while ! grep -q '話者分離中' " +
        test::shellQuote(err.string()) + " && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; " +
        "kill -INT $pid; wait $pid; echo status $?";
    const auto r = test::runProcess(script);
    EXPECT_NE(r.out.find("status 130\n"), std::string::npos) << r.out << test::readText(err);
    EXPECT_NE(r.out.find("long.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(test::readText(err).find("中止"), std::string::npos) << test::readText(err);
    EXPECT_TRUE(fs::exists(box.root() / "long.txt"));
    EXPECT_EQ(filesStartingWith(box.tmp(), "chunk_"), 0);
}

}  // namespace
}  // namespace vorenta
