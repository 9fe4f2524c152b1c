// vorenta-cli transcribe, run as the real binary with the real engines over generated audio.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

// Builds a shell command line from VORENTA_CLI, the path of the binary under test, and args pasted
// after one space without quoting, so callers quote every path themselves with test::shellQuote.
std::string cli(const std::string& args) {
    return std::string(VORENTA_CLI) + " " + args;
}

// Has ffmpeg's lavfi source write a mono 300 Hz sine at 8 kHz for the given number of seconds,
// then returns the same path. -y overwrites an existing file and -nostdin keeps ffmpeg off the
// test's input. A failed encode is only an EXPECT, so the test goes on and fails later on the
// missing file.
fs::path tone(const fs::path& file, int seconds) {
    const auto r = test::runProcess(
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=300:sample_rate=8000:duration=" +
        std::to_string(seconds) + " -ac 1 " + test::shellQuote(file.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    return file;
}

// Everything left in a folder, at any depth.
std::vector<std::string> leftovers(const fs::path& dir) {
    // Paths are stored relative to dir, so an empty result means the folder is empty. Tests
    // compare it with an empty vector to show that no temporary audio survived the run.
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        found.push_back(fs::relative(e.path(), dir).string());
    return found;
}

// Counts only the direct entries whose name begins with prefix, since rfind at position 0 is a
// prefix test. For example, with a.wav and a.txt present, "a." gives 2; tests expect 1 to show
// that only the input exists.
int filesStartingWith(const fs::path& dir, const std::string& prefix) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
}

// Each command line lacks a file, has an unknown or valueless option, or gives a value out of
// range. Every one must exit with status 2 and print an error that begins with "エラー: " and
// includes the usage text.
TEST(TranscribeCommandTest, WrongCommandLinesAreRefusedWithUsage) {
    test::Sandbox box;
    const auto file = tone(box.root() / "a.wav", 1);
    const std::string f = test::shellQuote(file.string());
    for (const std::string& args : std::vector<std::string>{
             "transcribe", "transcribe --format xyz " + f, "transcribe --format " + f,
             "transcribe --chunk-minutes 0 " + f, "transcribe --chunk-minutes x " + f,
             "transcribe --language xx " + f, "transcribe --model tiny " + f,
             "transcribe --diarization pyannote " + f, "transcribe --fast " + f,
             "transcribe --denoise=yes " + f, "transcribe --progress " + f + " --jobs"}) {
        // Each case is a separate process, so a refusal in one case cannot affect the next.
        const auto r = test::runProcess(cli(args));
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.err.rfind("エラー: ", 0), 0u) << args << "\n" << r.err;
        EXPECT_NE(r.err.find("使い方"), std::string::npos) << args;
    }
    // Only a.wav itself may begin with "a."; any transcript written by a refused command line
    // would raise the count above 1.
    EXPECT_EQ(filesStartingWith(box.root(), "a."), 1);  // nothing written
}

// The first input does not exist, so the run ends with status 1, yet the second file still yields
// all five formats plus the project file. Each written path must appear on stdout.
TEST(TranscribeCommandTest, WritesEachFormatAndReportsFilesItCannotOpen) {
    test::Sandbox box;
    const auto a = tone(box.root() / "meeting.wav", 8);
    const auto out = box.root() / "out";
    const auto r = test::runProcess(cli("transcribe --language en " +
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
    // The project file records the source path and the settings of this run: --chunk-minutes 5 and
    // --no-split reach it as chunkDurationMinutes 5 and devideTranscription false.
    const auto doc = nlohmann::json::parse(test::readText(out / "meeting.vorenta.json"));
    EXPECT_EQ(doc.at("source"), a.string());
    EXPECT_EQ(doc.at("settings").at("chunkDurationMinutes"), 5);
    EXPECT_EQ(doc.at("settings").at("devideTranscription"), false);
    // The flags held for that run only; temporary audio is gone.
    EXPECT_FALSE(fs::exists(box.config() / "vorenta" / "defaults.json"));
    EXPECT_EQ(leftovers(box.tmp()), std::vector<std::string>{});
}

// With a bare file name the output goes next to the input, relative to the working directory,
// which is why the shell changes into the sandbox first.
TEST(TranscribeCommandTest, AFileNamedWithoutAFolderIsTranscribedIntoTheCurrentFolder) {
    test::Sandbox box;
    tone(box.root() / "a.wav", 2);
    const auto r = test::runProcess("cd " + test::shellQuote(box.root().string()) + " && " +
                                    cli("transcribe --language en --format txt a.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(box.root() / "a.txt")) << r.err;
}

// The file has a media extension but text content, so opening it as audio fails with status 1 and
// no transcript is left beside it.
TEST(TranscribeCommandTest, AFileThatIsNotMediaFailsWithTheAudioError) {
    test::Sandbox box;
    const auto bogus = box.root() / "notes.m4a";
    test::writeText(bogus, "plain text, not audio");
    const auto r = test::runProcess(cli("transcribe --language en " + test::shellQuote(bogus.string())));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("エラー: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(box.root() / "notes.txt"));
}

// Each case gives one environment variable a value the command cannot use. The run must stop with
// status 1, name the variable and quote the value, and never show the "音声準備中" stage.
TEST(TranscribeCommandTest, AnEngineSettingThatCannotWorkFailsTheRunBeforeAnyAudioWork) {
    test::Sandbox box;
    const auto a = tone(box.root() / "a.wav", 2);
    struct Case {
        const char* variable;
        const char* value;
    } cases[] = {
        {"VORENTA_LLM_ENDPOINT", "127.0.0.1:8080"},
        {"VORENTA_SPEECH_MODELS", "pocketsphinx/model"},
        {"VORENTA_MODEL_SERVER", "models.example"},
        {"VORENTA_DEFAULT_MODEL_HOST", "huggingface.co"},
    };
    // The language model is an engine of this run only with AI punctuation on.
    ASSERT_EQ(test::runProcess(cli("settings set aiPunctuationCompletion true")).status, 0);
    // The setting is written once before the loop and holds for every case; the cases differ only
    // in the environment set by env for that one process.
    for (const auto& c : cases) {
        const auto r = test::runProcess(
            "env " + std::string(c.variable) + "=" + test::shellQuote(c.value) + " " +
            cli("transcribe --language en --format txt,json " + test::shellQuote(a.string())));
        EXPECT_EQ(r.status, 1) << c.variable << "\n" << r.err;
        EXPECT_NE(
            r.err.find("エラー: 環境変数 " + std::string(c.variable) + " の値が正しくありません: "),
            std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(std::string("\"") + c.value + "\""), std::string::npos) << r.err;
        // The absence of the audio preparation stage shows that the engine settings were checked
        // before any audio was touched.
        EXPECT_EQ(r.err.find("音声準備中"), std::string::npos) << c.variable << "\n" << r.err;
        // Nothing written: no transcript, no temporary audio.
        EXPECT_EQ(filesStartingWith(box.root(), "a."), 1) << c.variable;
        EXPECT_EQ(leftovers(box.tmp()), std::vector<std::string>{}) << c.variable;
    }
}

// The CLI runs in the background with stderr sent to a file. The shell polls every 0.05 s, up to
// 600 times, until the text "話者分離中" appears, then sends SIGINT and echoes the exit status. 130 is
// 128 plus SIGINT's number 2.
TEST(TranscribeCommandTest, InterruptCancelsWritesWhatWasDoneAndExits130) {
    test::Sandbox box;
    const auto a = tone(box.root() / "long.wav", 130);  // three chunks of one minute
    const auto err = box.root() / "err.txt";
    const std::string script =
        cli("transcribe --language en --chunk-minutes 1 " + test::shellQuote(a.string())) + " 2>" +
        test::shellQuote(err.string()) + " & pid=$!; i=0; while ! grep -q '話者分離中' " +
        test::shellQuote(err.string()) + " && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; " +
        "kill -INT $pid; wait $pid; echo status $?";
    const auto r = test::runProcess(script);
    EXPECT_NE(r.out.find("status 130\n"), std::string::npos) << r.out << test::readText(err);
    // No long.txt existed before, so the transcript of the chunks done so far is written under the
    // normal name, and its path is printed.
    EXPECT_NE(r.out.find("long.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(test::readText(err).find("中止"), std::string::npos) << test::readText(err);
    EXPECT_TRUE(fs::exists(box.root() / "long.txt"));
    EXPECT_EQ(leftovers(box.tmp()), std::vector<std::string>{});
}

// Runs `transcribe ARGS` in the background, waits until its stderr shows `mark`, sends `signal`
// and returns the script's stdout, which ends with "status N".
std::string interruptAt(const std::string& args, const fs::path& err, const std::string& mark,
                        const std::string& signal) {
    // The polling loop gives up after 1200 tries of 0.05 s, about 60 s, and sends the signal
    // anyway, so a run that never reaches mark still ends and the test cannot hang.
    const std::string script = cli("transcribe --language en " + args) + " 2>" + test::shellQuote(err.string()) +
                               " & pid=$!; i=0; while ! grep -q " + test::shellQuote(mark) + " " +
                               test::shellQuote(err.string()) +
                               " && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; " + "kill -" +
                               signal + " $pid; wait $pid; echo status $?";
    // Only stdout is returned; stderr went to err for the caller to read.
    return test::runProcess(script).out;
}

// Keeps only the stderr lines that start with "{" as JSON events and skips the human-readable
// summary lines. A line that starts with "{" but is not valid JSON makes parse throw.
std::vector<nlohmann::json> jsonLines(const std::string& err) {
    std::vector<nlohmann::json> lines;
    std::stringstream in(err);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("{", 0) == 0) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The folder holds two real tones, one fake m4a that is picked by its extension and fails, and a
// text file that is not an input. A second run with --skip-existing then leaves finished files
// alone.
TEST(TranscribeCommandTest, FolderBatchSummarisesEachFileAndSkipsWhatIsDone) {
    test::Sandbox box;
    const fs::path dir = box.root() / "weekly";
    fs::create_directories(dir);
    tone(dir / "a.wav", 6);
    tone(dir / "c.wav", 6);
    test::writeText(dir / "b.m4a", "not audio at all");  // accepted by name, fails in the run
    test::writeText(dir / "notes.txt", "agenda");        // not media: not an input
    const std::string d = test::shellQuote(dir.string());

    // --jobs 1 runs one file at a time, so stdout lists a before c. The failure of b.m4a makes the
    // overall status 1.
    auto r = test::runProcess(cli("transcribe --language en " + d + " --jobs 1 --progress=json --no-split"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, (dir / "a.txt").string() + "\n" + (dir / "c.txt").string() + "\n");
    for (const std::string& line :
         {std::string("まとめ: 完了 2、失敗 1、スキップ 0、中止 0"),
          "  完了  " + (dir / "a.wav").string(), "  失敗  " + (dir / "b.m4a").string() + ": ",
          "  完了  " + (dir / "c.wav").string()})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    // notes.txt was not taken as an input, so no transcript was derived from it.
    EXPECT_FALSE(fs::exists(dir / "notes.txt.txt"));

    // Every file starts clean: its first progress is its own stage, never the previous
    // outcome; fractions never go back within a file; each file ends with one result.
    std::map<std::string, std::vector<nlohmann::json>> perFile;
    // Groups the events by their "file" key; std::map orders the groups by path, but each group
    // keeps the order in which its events arrived.
    for (const auto& j : jsonLines(r.err)) perFile[j.at("file")].push_back(j);
    ASSERT_EQ(perFile.size(), 3u) << r.err;
    for (const auto& [file, events] : perFile) {
        SCOPED_TRACE(file);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().at("event"), "result");
        // A failed file is only checked for its final result, since its stages end early.
        if (file.ends_with("b.m4a")) {
            EXPECT_EQ(events.back().at("status"), "failed");
            continue;
        }
        EXPECT_EQ(events.back().at("status"), "done");
        EXPECT_EQ(events.front().at("stage"), "音声準備中...");
        double last = 0;
        for (const auto& e : events) {
            if (e.at("event") != "progress") continue;
            EXPECT_GE(e.at("fraction").get<double>(), last) << e.dump();
            last = e.at("fraction").get<double>();
            EXPECT_TRUE(e.contains("chunk") && e.contains("remainingSeconds")) << e.dump();
        }
        // The event just before the result must be the final progress event, at stage "完了" and 100
        // percent.
        EXPECT_EQ(events[events.size() - 2].at("stage"), "完了");
        EXPECT_EQ(events[events.size() - 2].at("percent"), 100);
    }

    // The next week: what is done is skipped and left as the user edited it.
    test::writeText(dir / "a.txt", "edited by hand");
    // a.txt now exists with edited text and c.txt is gone. With --skip-existing, a is skipped, c
    // is transcribed again and b fails again, so the status is still 1.
    fs::remove(dir / "c.txt");
    r = test::runProcess(cli("transcribe --language en " + d + " --skip-existing --progress=none"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(test::readText(dir / "a.txt"), "edited by hand");
    EXPECT_EQ(r.out, (dir / "c.txt").string() + "\n");
    EXPECT_NE(r.err.find("  スキップ  " + (dir / "a.wav").string()), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("音声準備中"), std::string::npos);  // --progress=none

    // The tones live in the weekly subfolder; the command finds no supported media in the sandbox
    // root and exits 1 with the message that there is nothing to transcribe.
    r = test::runProcess(cli("transcribe --language en " + test::shellQuote(box.root().string())));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("対応する音声・動画ファイルがありません"), std::string::npos);
}

TEST(TranscribeCommandTest, OutputsNeverReplaceAnInputOrEachOther) {
    test::Sandbox box;
    tone(box.root() / "meeting.wav", 4);
    tone(box.root() / "meeting.mp3", 4);
    // Audio whose name looks like an output.
    fs::rename(tone(box.root() / "rec.wav", 4), box.root() / "rec.txt");
    // The bytes are kept so the test can check afterwards that the input was never overwritten.
    const std::string recording = test::readText(box.root() / "rec.txt");
    auto q = [&](const char* name) { return test::shellQuote((box.root() / name).string()); };
    const auto r = test::runProcess(cli("transcribe --language en " + q("meeting.wav") + " " + q("meeting.mp3") +
                                        " " + q("rec.txt") + " " + q("meeting.wav") +
                                        " --format txt,srt --progress=none"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (const char* name : {"meeting.txt", "meeting.srt", "meeting.mp3.txt", "meeting.mp3.srt",
                             "rec.txt.txt", "rec.txt.srt"})
        expected += (box.root() / name).string() + "\n";
    EXPECT_EQ(r.out, expected);  // the file named twice runs once
    EXPECT_EQ(test::readText(box.root() / "rec.txt"), recording);
}

// plain-file is a regular file, so plain-file/out cannot be created. The error must come before
// the audio preparation stage.
TEST(TranscribeCommandTest, AnOutputFolderThatCannotBeWrittenIsFoundBeforeTheRun) {
    test::Sandbox box;
    const auto a = tone(box.root() / "a.wav", 4);
    test::writeText(box.root() / "plain-file", "x");
    const auto r =
        test::runProcess(cli("transcribe --language en " + test::shellQuote(a.string()) + " --output " +
                             test::shellQuote((box.root() / "plain-file" / "out").string())));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("エラー: 出力フォルダ: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("作成できません"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("音声準備中"), std::string::npos) << r.err;  // no work was done
}

TEST(TranscribeCommandTest, ALateWriteFailureKeepsTheTranscriptAndSaysWhereAndWhy) {
    test::Sandbox box;
    const auto a = tone(box.root() / "meeting.wav", 4);
    // A directory at meeting.txt blocks the text output, while the srt output can still be
    // written.
    fs::create_directories(box.root() / "meeting.txt");  // the text output cannot be written
    const auto r = test::runProcess(
        cli("transcribe --language en " + test::shellQuote(a.string()) + " --format srt,txt --progress=none"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, (box.root() / "meeting.srt").string() + "\n");
    // The transcript that could not be written is kept under the data folder in vorenta/recovered,
    // with a name that begins with "meeting-". stderr must give both that path and the failed
    // path.
    const fs::path recovered = box.data() / "vorenta" / "recovered";
    ASSERT_TRUE(fs::is_directory(recovered)) << r.err;
    // Takes the first entry; in this sandbox the folder should hold only the file from this run.
    const auto kept = fs::directory_iterator(recovered)->path();
    EXPECT_TRUE(kept.filename().string().starts_with("meeting-")) << kept;
    EXPECT_NE(r.err.find(kept.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find((box.root() / "meeting.txt").string() + ": "), std::string::npos) << r.err;
    EXPECT_EQ(nlohmann::json::parse(test::readText(kept)).at("source"), a.string());
    // The saved transcript exports like any other.
    const auto e = test::runProcess(cli("export " + test::shellQuote(kept.string()) +
                                        " --format txt --output " +
                                        test::shellQuote((box.root() / "again.txt").string())));
    EXPECT_EQ(e.status, 0) << e.err;
}

// Each signal gets a fresh sandbox with an existing long.txt. A cancelled run must leave that file
// untouched, write long.partial.txt instead, and create long.vorenta.json because --save-project
// was given and none existed.
TEST(TranscribeCommandTest, SignalsEndTheRunLikeCtrlCAndNeverShrinkAnEarlierResult) {
    for (const char* signal : {"TERM", "HUP", "INT"}) {
        SCOPED_TRACE(signal);
        test::Sandbox box;
        const auto a = tone(box.root() / "long.wav", 130);  // three chunks of one minute
        test::writeText(box.root() / "long.txt", "前回の文字起こし\n");
        const auto out =
            interruptAt("--chunk-minutes 1 --save-project " + test::shellQuote(a.string()),
                        box.root() / "err.txt", "話者分離中", signal);
        const std::string err = test::readText(box.root() / "err.txt");
        EXPECT_NE(out.find("status 130\n"), std::string::npos) << out << err;
        EXPECT_EQ(test::readText(box.root() / "long.txt"), "前回の文字起こし\n");
        EXPECT_NE(out.find((box.root() / "long.partial.txt").string()), std::string::npos) << out;
        EXPECT_TRUE(fs::exists(box.root() / "long.partial.txt"));
        EXPECT_TRUE(fs::exists(box.root() / "long.vorenta.json"));  // nothing was there before
        EXPECT_NE(err.find("中止"), std::string::npos) << err;
        // "中止" must appear without a following space, so a cancel has no percentage after it,
        // unlike "完了 100%".
        EXPECT_EQ(err.find("中止 "), std::string::npos) << err;  // no percentage on a cancel
        EXPECT_EQ(leftovers(box.tmp()), std::vector<std::string>{});
    }
}

// SIGKILL cannot be caught, so the process exits at once with status 137 (128 plus 9) and leaves
// its vorenta-proc- folder in tmp. Any later start of the CLI must remove it.
TEST(TranscribeCommandTest, WhatAKilledRunLeftIsRemovedByTheNextStart) {
    test::Sandbox box;
    const auto a = tone(box.root() / "long.wav", 130);
    const auto out = interruptAt("--chunk-minutes 1 " + test::shellQuote(a.string()),
                                 box.root() / "err.txt", "話者分離中", "KILL");
    EXPECT_NE(out.find("status 137"), std::string::npos) << out;
    const auto left = leftovers(box.tmp());
    ASSERT_FALSE(left.empty());  // the killed process could not clean up
    EXPECT_TRUE(left.front().starts_with("vorenta-proc-")) << left.front();

    // The next start of any command removes what the dead process left.
    EXPECT_EQ(test::runProcess(cli("settings")).status, 0);
    EXPECT_EQ(leftovers(box.tmp()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorenta
