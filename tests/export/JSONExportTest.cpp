/*
 * Checks the JSON export against its golden documents, then pins down each piece it is built from:
 * number and string rendering, the speech-rate ratio, progress with cancellation, the local-offset
 * timestamp, and the source format and acoustic features read from a working copy. makeJSON takes
 * the rows, an ExportContext and a JSONExportRequest. An unset includeAudioMetadata in the request
 * falls back to ctx.settings. The tests that need audio create it in a Sandbox with an ffmpeg
 * command and require that command to exit with status 0.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "ExportFixture.h"
#include "RunProcess.h"
#include "Sandbox.h"
#include "export/JSONExport.h"
#include "platform/Version.h"
#include "update/UpdateInfo.h"

namespace vorenta {
namespace {

// Golden copies hold the marker in place of the application version, so they need no edit when the
// version changes. Only the first occurrence is replaced. A golden copy without the marker makes
// find return npos, and replace then throws std::out_of_range.
std::string withVersion(std::string golden) {
    const std::string marker = "@VERSION@";
    golden.replace(golden.find(marker), marker.size(), applicationVersion());
    return golden;
}

// The embedded quotes exercise escaping, and the fixed generatedAt keeps the document independent
// of the clock, so it can be compared byte for byte.
JSONExportRequest fixtureRequest() {
    JSONExportRequest r;
    r.meeting = {"週次\"定例\"会議", "2026-12-12", "開発部", {"山田", "佐藤"}};
    r.generatedAt = "2026-12-12T09:00:00+09:00";
    return r;
}

TEST(JSONExportTest, DocumentsMatchTheGoldenCopies) {
    const auto rows = test::exportFixtureRows();
    auto ctx = test::exportFixtureContext();
    auto req = fixtureRequest();
    // The request leaves includeAudioMetadata unset and the fixture context leaves the setting at
    // its default, so the plain golden document carries no metadata.
    auto plain = makeJSON(rows, ctx, req);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, withVersion(test::readGolden("transcript.json")));
    // With metadata but no working copy: every acoustic value null, durations, pauses (0.0 for
    // the overlapping row) and speech rates present.
    req.includeAudioMetadata = true;
    auto withMetadata = makeJSON(rows, ctx, req);
    ASSERT_TRUE(withMetadata);
    EXPECT_EQ(*withMetadata, withVersion(test::readGolden("transcript-metadata.json")));
    // The setting decides when the request does not.
    ctx.settings.includeAudioMetadata = true;
    req.includeAudioMetadata.reset();
    // Both sides are optionals, so this needs a document and requires it to equal the metadata run
    // byte for byte. That shows the unset request value deferring to the setting.
    EXPECT_EQ(makeJSON(rows, ctx, req), withMetadata);
}

TEST(JSONExportTest, NoRowsAndLanguageChoice) {
    ExportContext ctx;
    ctx.settings.transcriberType = TranscriberType::speechAnalyzer;
    // A default request and no rows must still give a complete document, with empty arrays and
    // zero counts.
    auto text = makeJSON({}, ctx, {});
    ASSERT_TRUE(text);
    const auto j = nlohmann::json::parse(*text);
    EXPECT_EQ(j["speakers"], nlohmann::json::array());
    EXPECT_EQ(j["segments"], nlohmann::json::array());
    EXPECT_EQ(j["statistics"]["segments"], 0);
    EXPECT_EQ(j["statistics"]["speakers"], 0);
    // With no rows and the default transcription language, there is no language to report, so the
    // field is the empty string.
    EXPECT_EQ(j["transcription"]["language"], "");
    EXPECT_EQ(j["transcription"]["engine"], "SpeechAnalyzer");
    EXPECT_EQ(j["source"]["filename"], "");  // no selected file
    // This is checked on the raw text because the rendered form is part of the format: an empty
    // array stays inline as [] instead of opening and closing on separate lines.
    EXPECT_TRUE(text->find("\"participants\": []") != std::string::npos);

    // A fixed language is written as its code whatever the rows detected.
    ctx.settings.transcriptionLanguage = TranscriptionLanguage::korean;
    // The fixture rows detect ja and en, so ko here shows that the setting wins over detection.
    const auto fixed = nlohmann::json::parse(*makeJSON(test::exportFixtureRows(), ctx, {}));
    EXPECT_EQ(fixed["transcription"]["language"], "ko");
}

TEST(JSONExportTest, NumbersTakeTheirShortestExactForm) {
    const double inf = std::numeric_limits<double>::infinity();
    // Integral doubles keep a trailing .0, while the int 42 and the bool stay bare. 0.85f is
    // widened to double, so its binary value is printed. The exponent form starts below 1e-4 and
    // from 1e16 up, matching Python's float repr. NaN and the infinities, which JSON cannot
    // express, become null. The literal 9007199254740993.0 already rounds to 2^53 at compile time,
    // and that value is what prints.
    const std::pair<OrderedJSONValue, const char*> cases[] = {
        {44100.0, "44100.0"},
        {2.0, "2.0"},
        {0.00001, "1e-05"},
        {0.000025, "2.5e-05"},
        {0.0001, "0.0001"},
        {0.85f, "0.8500000238418579"},
        {1.0f, "1.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.5, "-0.5"},
        {-0.0, "-0.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
        {123.456, "123.456"},
        {0.001234, "0.001234"},
        {100.0, "100.0"},
        {-1234.5, "-1234.5"},
        {9007199254740993.0, "9007199254740992.0"},
        {42, "42"},
        {true, "true"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(renderOrderedJSON(value, 0), text);

    // Any finite double reads back as itself, over the whole range of exponents.
    std::mt19937_64 random(20261212);
    // Random 64-bit patterns reinterpreted as doubles reach subnormals, both signs and every
    // exponent. NaN and infinity patterns are skipped because they render as null. The fixed seed
    // makes a failure reproducible. Comparing bits instead of using == also catches a lost sign on
    // -0.0.
    for (int i = 0; i < 20000; ++i) {
        const double v = std::bit_cast<double>(random());
        if (!std::isfinite(v)) continue;
        const std::string text = renderOrderedJSON(v, 0);
        EXPECT_EQ(std::bit_cast<uint64_t>(std::strtod(text.c_str(), nullptr)),
                  std::bit_cast<uint64_t>(v))
            << text;
    }
}

TEST(JSONExportTest, StringsEscapeOnlyWhatJSONNeeds) {
    EXPECT_EQ(escapeJSONString("\"\\\t\n\r\x01\x1f\b/\x7f日本語é"),
              "\\\"\\\\\\t\\n\\r\\u0001\\u001f\\u0008/\x7f日本語é");
    // Keys are escaped the same way; empty containers are written inline at any depth.
    OrderedJSONValue v = OrderedJSONValue::Object{
        {"a\"b", OrderedJSONValue::Object{}},
        {"list", OrderedJSONValue::Array{OrderedJSONValue::Array{}, OrderedJSONValue::null()}}};
    // The second argument is the starting indent level. At level 1 the keys sit at four spaces,
    // the nested array's items at six and the closing brace at two, so each level adds two spaces.
    EXPECT_EQ(renderOrderedJSON(v, 1),
              "{\n    \"a\\\"b\": {},\n    \"list\": [\n      [],\n      null\n    ]\n  }");
}

// The row's words, sorted by start, are split at the word whose centre is nearest the row's
// centre. Ties go to the earlier word. That word ends the first part, unless it is the last word,
// in which case it starts the second part. Each part's rate is its character count per minute over
// the span from its first word's start to its last word's end. The result is the second part's
// rate divided by the first part's rate.
TEST(JSONExportTest, SpeechRateRatio) {
    auto row = [](double start, double end, std::vector<WordTiming> w) {
        return test::exportRow(1, "a", "A", "ja", start, end, "", 1, std::move(w));
    };
    struct Case {
        const char* what;
        SpeakerSegment row;
        std::optional<double> ratio;
    } cases[] = {
        {"no words", row(0, 4, {}), std::nullopt},
        {"one word", row(0, 4, {{"あいう", 0, 4}}), std::nullopt},
        // Centre 2.0: the words centred at 1.5 and 2.5 tie, the first wins; 6 then 8 characters
        // in two seconds each.
        {"centre tie", row(0, 4, {{"aaaa", 0, 1}, {"bb", 1, 2}, {"cccccc", 2, 3}, {"dd", 3, 4}}),
         (8.0 / (2.0 / 60)) / (6.0 / (2.0 / 60))},
        // The word nearest the centre is the last one: the first part stops one word earlier.
        {"centre at the last word", row(0, 10, {{"aa", 0, 1}, {"bbb", 1, 2}, {"cccc", 4.5, 5.5}}),
         (4.0 / (1.0 / 60)) / (5.0 / (2.0 / 60))},
        {"out of order, Japanese characters",
         row(0, 4, {{"かきくけこ", 2, 3}, {"あい", 0, 1}, {"うえお", 1, 2}}),
         (5.0 / (1.0 / 60)) / (5.0 / (2.0 / 60))},
        {"second part four times faster", row(0, 2, {{"aaaa", 0, 1}, {"aaaa", 1, 1.25}}), 1.0},
        {"second part four times slower", row(0, 2, {{"aaaa", 0, 0.25}, {"a", 1, 2}}), 1.0},
        {"two and a half times faster, kept", row(0, 2, {{"aa", 0, 1}, {"aaaaa", 1, 2}}),
         (5.0 / (1.0 / 60)) / (2.0 / (1.0 / 60))},
        {"first part of no duration", row(0, 2, {{"aa", 0, 0}, {"bb", 1, 2}}), std::nullopt},
        {"first part without characters", row(0, 2, {{"", 0, 1}, {"bb", 1, 2}}), std::nullopt},
        {"second part of no duration", row(0, 2, {{"aa", 0, 1}, {"bb", 2, 2}}), std::nullopt},
    };
    // Ratios far from 1 are treated as timing faults and read as 1.0. The four-times-faster case
    // gives 4, and the slower case has a rate of 16 chars/s against 1 char/s, giving 1/16. The 2.5
    // ratio of 5 against 2 characters per second is kept as it is.
    for (const auto& c : cases) EXPECT_EQ(speechRateRatio(c.row), c.ratio) << c.what;
}

// The callback sets the cancel flag when the row-3-of-8 message arrives. The export must then
// return no document and report 中止しました, followed by the (0.0, "") reset. Messages are matched by
// their exact text, so any change of wording breaks this test.
TEST(JSONExportTest, ProgressAndCancel) {
    const auto rows = test::exportFixtureRows();
    std::vector<std::pair<double, std::string>> seen;
    std::atomic<bool> cancel{false};
    JSONExportRequest req = fixtureRequest();
    req.cancelRequested = &cancel;
    req.onProgress = [&](double f, const std::string& m) {
        seen.emplace_back(f, m);
        if (m == "書き出し中... (3/8)") cancel = true;  // the user presses 中止 during row 3
    };
    EXPECT_FALSE(makeJSON(rows, test::exportFixtureContext(), req));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), (std::pair<double, std::string>{0.0, "JSON出力準備中..."}));
    EXPECT_EQ(seen[seen.size() - 2].second, "中止しました");
    EXPECT_EQ(seen.back(), (std::pair<double, std::string>{0.0, ""}));
    // No row-4 message may appear, so a flag set inside the row-3 report must take effect before
    // row 4 is reported.
    for (const auto& [f, m] : seen) EXPECT_EQ(m.find("(4/8)"), std::string::npos) << m;

    // Uncancelled: per-row messages, fractions rising to 1, then the reset.
    seen.clear();
    cancel = false;
    req.onProgress = [&](double f, const std::string& m) { seen.emplace_back(f, m); };
    // With metadata on, the per-row messages switch to the acoustic-analysis wording, and the last
    // message before the reset is row 8 at fraction 1.0.
    req.includeAudioMetadata = true;
    ASSERT_TRUE(makeJSON(rows, test::exportFixtureContext(), req));
    EXPECT_EQ(seen[seen.size() - 2],
              (std::pair<double, std::string>{1.0, "音響特徴量を解析中... (8/8)"}));
    EXPECT_EQ(seen.back(), (std::pair<double, std::string>{0.0, ""}));
    // The loop stops one entry short because the final reset drops back to 0.0. Every earlier
    // fraction must never fall.
    for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_LE(seen[i - 1].first, seen[i].first);
}

// internetDateTime formats a time_t in the local zone named by TZ. It writes Z for a zero offset
// and ±hh:mm otherwise, including half-hour and negative offsets. A POSIX TZ string gives the
// offset west of UTC, so JST-9 is nine hours ahead.
TEST(JSONExportTest, GeneratedAtCarriesTheLocalOffset) {
    // setenv may overwrite the storage that getenv points to, so the old value is copied into a
    // string before TZ changes.
    const char* saved = std::getenv("TZ");
    const std::string old = saved ? saved : "";
    const std::time_t t = 1781257907;  // 2026-06-12T09:51:47Z
    const std::pair<const char*, const char*> cases[] = {
        {"UTC0", "2026-06-12T09:51:47Z"},
        {"JST-9", "2026-06-12T18:51:47+09:00"},
        {"IST-5:30", "2026-06-12T15:21:47+05:30"},
        {"EST5", "2026-06-12T04:51:47-05:00"},
    };
    for (const auto& [tz, text] : cases) {
        setenv("TZ", tz, 1);
        tzset();
        EXPECT_EQ(internetDateTime(t), text) << tz;
    }
    // TZ is restored, or removed if it was unset before, and tzset runs again so that later tests
    // see the original zone.
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace vorenta

namespace vorenta {
namespace {

// sample_rate and channels come from ctx.workingAudio. A real stereo 48 kHz AAC file reports its
// own format. A non-audio file, a missing file and an empty path all fall back to 44100 Hz mono,
// and each still yields a document.
TEST(JSONExportTest, SourceFormatComesFromTheWorkingCopy) {
    test::Sandbox box;
    const auto stereo = box.tmp() / "working.m4a";
    auto r = test::runProcess(
        "ffmpeg -v error -f lavfi -i sine=frequency=200:duration=1 "
        "-ac 2 -ar 48000 -c:a aac " +
        test::shellQuote(stereo.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto garbage = box.tmp() / "garbage.m4a";
    test::writeText(garbage, "not audio at all");
    struct Case {
        std::filesystem::path file;
        double rate;
        int channels;
    } cases[] = {{stereo, 48000.0, 2},
                 {garbage, 44100.0, 1},
                 {box.tmp() / "missing.m4a", 44100.0, 1},
                 {{}, 44100.0, 1}};
    for (const auto& c : cases) {
        ExportContext ctx;
        ctx.workingAudio = c.file;
        JSONExportRequest req;
        req.includeAudioMetadata = true;
        const auto text = makeJSON(test::exportFixtureRows(), ctx, req);
        ASSERT_TRUE(text) << c.file;
        const auto j = nlohmann::json::parse(*text);
        EXPECT_EQ(j["source"]["sample_rate"], c.rate) << c.file;
        EXPECT_EQ(j["source"]["channels"], c.channels) << c.file;
    }
}

}  // namespace
}  // namespace vorenta

namespace vorenta {
namespace {

// Row 1 lies inside the tone, row 2 inside the padded silence, and row 3 has zero length. The same
// checks run on the stereo file and on a mono downmix of it.
TEST(JSONExportTest, AcousticFeaturesComeFromTheRowsRanges) {
    test::Sandbox box;
    // Two seconds of a 200 Hz tone on the left channel only, then one second of silence.
    const auto stereo = box.tmp() / "left.m4a";
    const auto mono = box.tmp() / "mono.m4a";
    // apad appends the second of silence, and pan with c1=0*c0 keeps the tone on the left channel
    // while zeroing the right one. The && means the mono file is made only if the stereo file was.
    auto r = test::runProcess(
        "ffmpeg -v error -f lavfi -i 'sine=frequency=200:duration=2:sample_rate=44100' "
        "-af 'apad=pad_dur=1,pan=stereo|c0=c0|c1=0*c0' -c:a aac " +
        test::shellQuote(stereo.string()) + " && ffmpeg -v error -i " +
        test::shellQuote(stereo.string()) + " -ac 1 -c:a aac " + test::shellQuote(mono.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    using test::exportRow;
    const std::vector<SpeakerSegment> rows = {exportRow(1, "a", "A", "ja", 0.2, 1.8, "音", 1),
                                              exportRow(2, "a", "A", "ja", 2.2, 2.9, "無音", 1),
                                              exportRow(3, "a", "A", "ja", 1.0, 1.0, "点", 1)};
    for (const auto& file : {stereo, mono}) {
        ExportContext ctx;
        ctx.workingAudio = file;
        JSONExportRequest req;
        req.includeAudioMetadata = true;
        const auto j = nlohmann::json::parse(*makeJSON(rows, ctx, req));
        const auto& tone = j["segments"][0]["metadata"];
        ASSERT_TRUE(tone["pitch_mean"].is_number()) << tone;
        EXPECT_NEAR(tone["pitch_mean"].get<double>(), 200.0, 5.0);
        EXPECT_GT(tone["energy_mean"].get<double>(), 0.01);
        EXPECT_TRUE(tone["energy_std"].is_number());
        EXPECT_NEAR(tone["acoustic_trend"]["pitch"].get<double>(), 1.0, 0.05);
        EXPECT_NEAR(tone["acoustic_trend"]["energy"].get<double>(), 1.0, 0.1);
        if (file == stereo) {
            EXPECT_LT(tone["pan_mean"].get<double>(), -0.9);  // louder on the left
        } else {
            // Pan needs two channels, so the mono copy reports it as null.
            EXPECT_TRUE(tone["pan_mean"].is_null());
        }
        const auto& quiet = j["segments"][1]["metadata"];
        EXPECT_TRUE(quiet["pitch_mean"].is_null()) << quiet;
        // In silence no pitch is found, so the pitch trend has nothing to compare and is null as
        // well.
        EXPECT_TRUE(quiet["acoustic_trend"]["pitch"].is_null());
        EXPECT_LT(quiet["energy_mean"].get<double>(), 0.01);
        // A row of no duration is not analysed.
        const auto& point = j["segments"][2]["metadata"];
        for (const char* k : {"pitch_mean", "pitch_std", "energy_mean", "energy_std", "pan_mean"})
            EXPECT_TRUE(point[k].is_null()) << k;
        // Row 3 starts at 1.0 s, before row 2 ends at 2.9 s, so the overlap is written as a pause
        // of 0.0 rather than a negative value.
        EXPECT_EQ(point["pause_before"], 0.0);
    }
}

}  // namespace
}  // namespace vorenta
