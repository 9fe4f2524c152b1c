/*
 * Runs export on a project file written from projectText and checks every format's output file
 * next to the project. It also checks the source measurements in the JSON output when
 * includeAudioMetadata is on, and that refused requests neither change the project nor leave
 * output files behind. On success stdout is the written path followed by a newline.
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

TEST(ExportCommandTest, WritesEachFormatBesideTheProject) {
    test::Sandbox box;
    // The stem "meeting" before ".vorenta.json" names the outputs meeting.srt, meeting.txt and so
    // on.
    const fs::path project = box.documents() / "meeting.vorenta.json";
    test::writeText(project, test::projectText());
    struct Case {
        const char* format;
        const char* file;
        std::string expected;  // whole file, or "" when checked below
    } cases[] = {
        {"srt", "meeting.srt",
         "1\n00:00:00,013 --> 00:00:02,000\n山田: はい, \"確認\"です\n\n"
         "2\n00:00:01,500 --> 00:00:04,000\n佐藤: 二行\n目\n\n"
         "3\n00:00:05,000 --> 00:00:06,000\n山田: 終わり\n\n"
         "4\n00:00:06,000 --> 00:00:06,500\n鈴木: \n"},
        {"txt", "meeting.txt", "山田: はい, \"確認\"です\n佐藤: 二行\n目\n山田: 終わり\n鈴木: "},
        {"csv", "meeting.csv",
         "index,start,end,speaker,text\n"
         "1,00:00:00.013,00:00:02.000,\"山田\",\"はい, \"\"確認\"\"です\"\n"
         "2,00:00:01.500,00:00:04.000,\"佐藤\",\"二行\n目\"\n"
         "3,00:00:05.000,00:00:06.000,\"山田\",\"終わり\"\n"
         "4,00:00:06.000,00:00:06.500,\"鈴木\",\"\""},
        {"md", "meeting.md", ""},
        {"json", "meeting.json", ""},
    };
    for (const auto& c : cases) {
        auto r = test::runProcess(cli("export " + q(project) + " --format " + c.format));
        ASSERT_EQ(r.status, 0) << c.format << "\n" << r.err;
        const fs::path out = box.documents() / c.file;
        // stdout holds only the path of the written file.
        EXPECT_EQ(r.out, out.string() + "\n");
        if (!c.expected.empty()) {
            EXPECT_EQ(test::readText(out), c.expected) << c.format;
        }
    }
    // Markdown is checked in parts. The front-matter title comes from the project name, speakers
    // are listed in first-appearance order, duration 6.5 is shown as 7, and timestamps are written
    // as minutes:seconds. The ⚠️ lands on the 佐藤 row, which has confidence 0.3 in the fixture.
    const std::string md = test::readText(box.documents() / "meeting.md");
    for (const char* part :
         {"title: \"meeting\"\n", "speakers: [\"山田\", \"佐藤\", \"鈴木\"]\n",
          "duration_seconds: 7\n", "source: \"meeting.m4a\"\n", "tags: [\"transcript\"]\n",
          "\n**[00:00] 山田**: はい, \"確認\"です\n\n⚠️ **[00:02] 佐藤**: "
          "二行\n目\n\n"
          "**[00:05] 山田**: 終わり\n"})
        EXPECT_NE(md.find(part), std::string::npos) << part << "\n" << md;

    const auto j = nlohmann::json::parse(test::readText(box.documents() / "meeting.json"));
    EXPECT_EQ(j["transcription"]["engine"], "whisper-ggml");
    EXPECT_EQ(j["transcription"]["language"], "ja");
    EXPECT_EQ(j["source"]["filename"], "meeting.m4a");
    // The duration comes from totalAudioDuration 6.5, and the filename is the last part of the
    // source path.
    EXPECT_EQ(j["source"]["duration"], 6.5);
    // Four rows with four speaker ids but three display names give three speakers.
    EXPECT_EQ(j["speakers"].size(), 3u);
    EXPECT_EQ(j["segments"].size(), 4u);
    EXPECT_FALSE(j["segments"][0].contains("metadata"));  // the setting is off by default
}

TEST(ExportCommandTest, JSONWithAudioMetadataMeasuresThePreparedAudio) {
    test::Sandbox box;
    // A 7-second 200 Hz stereo 48 kHz AAC file made with ffmpeg.
    const fs::path audio = box.tmp() / "vorenta-working.m4a";
    auto r = test::runProcess(
        "ffmpeg -v error -f lavfi -i sine=frequency=200:duration=7 -ac 2 "
        "-ar 48000 -c:a aac " +
        q(audio));
    ASSERT_EQ(r.status, 0) << r.err;
    // Turns on per-segment metadata. The setting stays in the sandbox for every later run in this
    // test.
    ASSERT_EQ(test::runProcess(cli("settings set includeAudioMetadata true")).status, 0);
    const fs::path project = box.documents() / "m.vorenta.json";
    // The parent folder does not exist yet and has a space in its name, so export must create it
    // and the path must be quoted.
    const fs::path out = box.tmp() / "new folder" / "out.json";
    struct Case {
        std::string prepared;
        double rate;
        int channels;
    } cases[] = {{audio.string(), 48000.0, 2}, {(box.tmp() / "gone.m4a").string(), 44100.0, 1}};
    for (const auto& c : cases) {
        test::writeText(project, test::projectText(c.prepared));
        r = test::runProcess(cli("export " + q(project) + " --format json --output " + q(out)));
        ASSERT_EQ(r.status, 0) << r.err;
        const auto j = nlohmann::json::parse(test::readText(out));
        EXPECT_EQ(j["source"]["sample_rate"], c.rate) << c.prepared;
        EXPECT_EQ(j["source"]["channels"], c.channels) << c.prepared;
        const auto& m = j["segments"][1]["metadata"];
        // Segment 1 runs from 1.5 to 4.0, which is 2.5 s.
        EXPECT_EQ(m["duration"], 2.5);
        EXPECT_EQ(m["pause_before"], 0.0);                          // overlaps the first row
        EXPECT_TRUE(m["acoustic_trend"]["speech_rate"].is_null());  // one word
    }
}

TEST(ExportCommandTest, BadRequestsWriteNothing) {
    test::Sandbox box;
    const fs::path project = box.documents() / "p.vorenta.json";
    test::writeText(project, test::projectText());
    const fs::path newer = box.documents() / "newer.vorenta.json";
    // The same project text, but declaring format version 7.
    test::writeText(newer, test::projectText("", 7));
    struct Case {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {"export", 2, "使い方"},
        {"export " + q(project), 2, "使い方"},
        {"export " + q(project) + " --format docx", 2, "不明な形式です: docx"},
        {"export " + q(project) + " --format srt --bogus", 2, "使い方"},
        {"export " + q(box.documents() / "none.vorenta.json") + " --format srt", 1,
         "文字起こしファイルを読み込めません"},
        {"export " + q(newer) + " --format srt", 1, "新しい形式（バージョン 7）"},
        {"export " + q(project) + " --format json --output " + q(project), 2,
         "出力先が文字起こしファイルと同じです"},
    };
    for (const auto& c : cases) {
        auto r = test::runProcess(cli(c.args));
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(r.err.starts_with("エラー: ")) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // The case whose --output is the project itself must leave the project untouched.
    EXPECT_EQ(test::readText(project), test::projectText());
    // Neither run that failed to load its project may produce an .srt file.
    EXPECT_FALSE(fs::exists(box.documents() / "newer.srt"));
    EXPECT_FALSE(fs::exists(box.documents() / "none.srt"));
}

}  // namespace
}  // namespace vorenta
