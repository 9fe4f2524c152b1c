// The adapter: clip cutting, time offsets, the options it decodes with, the language it
// reports, and construction from a model folder (present, downloaded, or failing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "Sandbox.h"
#include "WhisperTestSupport.h"
#include "engines/whisper/WhisperError.h"
#include "engines/whisper/WhisperTranscriptionService.h"

namespace vorenta::whisper {
namespace {

// Records what the adapter asked for and answers with one fixed segment.
class FakeRecognizer : public WhisperRecognizer {
public:
    WhisperResult transcribe(const std::vector<float>& samples,
                             const DecodingOptions& options) override {
        clips.push_back(samples);
        lastOptions = options;
        WhisperResult r;
        r.language = "fr";
        if (!answer.empty()) {
            r.segments = answer;
            return r;
        }
        WhisperSegment s;
        s.text = "<|0.00|> bonjour<|1.50|>";
        s.start = 0.25;
        s.end = 1.5;
        s.words = {{" bonjour", 0.25, 1.5}};
        r.segments.push_back(s);
        return r;
    }
    LanguageGuess detectLanguage(const std::vector<float>& samples) override {
        detectedOn = samples.size();
        return {"ko", 0.9};
    }
    std::vector<WhisperSegment> answer;  // when set, returned in place of the fixed segment
    std::vector<std::vector<float>> clips;
    DecodingOptions lastOptions;
    size_t detectedOn = 0;
};

std::vector<float> ramp(size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i);
    return v;
}

TEST(WhisperTranscriptionServiceTest, CutsTheClipAndShiftsTimesByTheSnappedStart) {
    auto fake = std::make_shared<FakeRecognizer>();
    WhisperTranscriptionService service(fake);
    EXPECT_TRUE(service.usesWhisperEngine());
    const auto samples = ramp(16000 * 4);
    struct Case {
        double start, duration;
        size_t firstSample, length;  // of the clip the engine gets; length 0 = no call
    } cases[] = {
        {1.0, 2.0, 16000, 32000},
        {3.5, 2.0, 56000, 8000},  // runs past the end: cut at the last sample
        {4.0, 1.0, 0, 0},         // starts at the end: nothing, no engine call
        {5.0, 1.0, 0, 0},         // starts beyond the end
        {0.0, 0.0, 0, 0},         // empty range
    };
    for (const auto& c : cases) {
        fake->clips.clear();
        const auto range = MediaTimeRange::fromSeconds(c.start, c.duration);
        const TranscriptionResult r = service.transcribe(samples, range, false, "fr", 16000);
        if (c.length == 0) {
            EXPECT_TRUE(fake->clips.empty()) << c.start;
            EXPECT_TRUE(r.segments.empty()) << c.start;
            EXPECT_FALSE(r.language) << c.start;
            continue;
        }
        ASSERT_EQ(fake->clips.size(), 1u) << c.start;
        EXPECT_EQ(fake->clips[0].size(), c.length) << c.start;
        EXPECT_EQ(fake->clips[0].front(), static_cast<float>(c.firstSample)) << c.start;
        ASSERT_EQ(r.segments.size(), 1u);
        const double offset = static_cast<double>(c.firstSample) / 16000.0;
        EXPECT_EQ(r.segments[0].text, "<|0.00|> bonjour<|1.50|>");
        EXPECT_DOUBLE_EQ(r.segments[0].startTime, 0.25 + offset);
        EXPECT_DOUBLE_EQ(r.segments[0].endTime, 1.5 + offset);
        ASSERT_EQ(r.segments[0].wordTimings.size(), 1u);
        EXPECT_EQ(r.segments[0].wordTimings[0],
                  (WordTiming{" bonjour", 0.25 + offset, 1.5 + offset}));
    }
}

TEST(WhisperTranscriptionServiceTest, TimesAreRoundedToSinglePrecisionBeforeTheOffset) {
    // Expected values are float(t) + 1.0 in double, written out so that no compiler folding on
    // the test's side can hide a lost rounding. Several segments, so the loop is worth
    // vectorising.
    struct Case {
        double engineTime, expected;
    } cases[] = {
        {1.52, 2.5199999809265137},  {0.1, 1.1000000014901161},  {2.3, 3.299999952316284},
        {29.98, 30.979999542236328}, {0.07, 1.0700000002980232},
    };
    auto fake = std::make_shared<FakeRecognizer>();
    for (const auto& c : cases) {
        WhisperSegment s;
        s.text = "x";
        s.start = c.engineTime;
        s.end = c.engineTime;
        s.words = {{"x", c.engineTime, c.engineTime}};
        fake->answer.push_back(s);
    }
    WhisperTranscriptionService service(fake);
    const auto samples = ramp(16000 * 40);
    const TranscriptionResult r =
        service.transcribe(samples, MediaTimeRange::fromSeconds(1.0, 35.0), false, "ja", 16000);
    ASSERT_EQ(r.segments.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(r.segments[i].startTime, cases[i].expected) << cases[i].engineTime;
        EXPECT_EQ(r.segments[i].endTime, cases[i].expected) << cases[i].engineTime;
        ASSERT_EQ(r.segments[i].wordTimings.size(), 1u);
        EXPECT_EQ(r.segments[i].wordTimings[0].start, cases[i].expected) << cases[i].engineTime;
        EXPECT_EQ(r.segments[i].wordTimings[0].end, cases[i].expected) << cases[i].engineTime;
    }
}

TEST(WhisperTranscriptionServiceTest, DetectionDecidesOptionsAndTheReportedLanguage) {
    auto fake = std::make_shared<FakeRecognizer>();
    WhisperTranscriptionService service(fake);
    const auto samples = ramp(16000);
    const auto range = MediaTimeRange::fromSeconds(0, 1);

    const auto detected = service.transcribe(samples, range, true, "ja", 16000);
    EXPECT_EQ(detected.language, std::optional<std::string>("fr"));
    EXPECT_TRUE(fake->lastOptions.detectLanguage);
    EXPECT_EQ(fake->lastOptions.language, "");
    EXPECT_EQ(fake->lastOptions.temperatureFallbackCount, 5);

    const auto given = service.transcribe(samples, range, false, "ja", 16000);
    EXPECT_FALSE(given.language);
    EXPECT_FALSE(fake->lastOptions.detectLanguage);
    EXPECT_EQ(fake->lastOptions.language, "ja");
    EXPECT_EQ(fake->lastOptions.temperatureFallbackCount, 1);

    // Shared by both: the thresholds and switches of the adapter.
    const DecodingOptions& o = fake->lastOptions;
    EXPECT_EQ(o.compressionRatioThreshold, 2.4);
    EXPECT_EQ(o.logProbThreshold, -1.0);
    EXPECT_EQ(o.firstTokenLogProbThreshold, -1.5);
    EXPECT_EQ(o.noSpeechThreshold, 0.6);
    EXPECT_EQ(o.topK, 5);
    EXPECT_FALSE(o.skipSpecialTokens);
    EXPECT_FALSE(o.suppressBlank);
    EXPECT_FALSE(o.maxInitialTimestamp);
    EXPECT_TRUE(o.wordTimestamps);
    EXPECT_EQ(o.windowClipTime, 1.0);

    EXPECT_EQ(service.detectLanguage(samples), std::optional<std::string>("ko"));
    EXPECT_EQ(service.detectLanguage({}), std::nullopt);
}

TEST(WhisperTranscriptionServiceTest, OtherSampleRatesAreResampledTo16kHz) {
    auto fake = std::make_shared<FakeRecognizer>();
    WhisperTranscriptionService service(fake);
    const std::vector<float> samples(48000, 0.5f);  // 1 s at 48 kHz
    const auto r =
        service.transcribe(samples, MediaTimeRange::fromSeconds(0.5, 0.5), false, "fr", 48000);
    ASSERT_EQ(fake->clips.size(), 1u);
    EXPECT_EQ(fake->clips[0].size(), 8000u);
    EXPECT_DOUBLE_EQ(r.segments.at(0).startTime, 0.75);
    EXPECT_THROW(service.transcribe(samples, MediaTimeRange::fromSeconds(0, 1), false, "fr", 0),
                 WhisperError);
}

TEST(WhisperTranscriptionServiceTest, CreateLoadsThePresentFolderAndFetchesNothing) {
    vorenta::test::Sandbox box;
    // Construction only loads what is in the folder: fetching a model is the caller's business
    // (it alone knows the model sources), so a missing model is an error, not a download.
    const auto folder = box.root() / "openai_whisper-tiny-test";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool loads;
    } cases[] = {
        {"missing folder", [] {}, false},
        {"folder without a model file", [&] { std::filesystem::create_directories(folder); },
         false},
        {"model file present",
         [&] { test::synthModel(folder, "ggml-model.bin", "--layers 1 --state 32 --heads 2"); },
         true},
    };
    for (const auto& c : cases) {
        c.prepare();
        try {
            auto service = WhisperTranscriptionService::create(folder, 1);
            EXPECT_TRUE(c.loads) << c.name;
            EXPECT_TRUE(service->usesWhisperEngine());
        } catch (const WhisperError& e) {
            EXPECT_FALSE(c.loads) << c.name << ": " << e.description();
            EXPECT_EQ(e.whisperCode(), WhisperErrorCode::cannotOpen) << c.name;
            EXPECT_NE(e.description().find("ggml-model.bin"), std::string::npos);
            // Nothing was fetched into the folder.
            EXPECT_FALSE(std::filesystem::exists(folder / "ggml-model.bin")) << c.name;
        }
    }
}

}  // namespace
}  // namespace vorenta::whisper
