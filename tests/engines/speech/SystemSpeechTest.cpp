/*
 * Tests the system speech transcription service on real speech, synthesised with text2wave and
 * converted by sox to 16 kHz mono float samples. Recognition uses the English-only models the
 * machine's packages install. The tests cover how language codes map to locales and which locales
 * count as installed below a configured folder. They also cover validation of that folder, word
 * times on the range's axis, skipping of short or silent clips, the optional language detector
 * with its failures, and handing turns without a local model to a fallback engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "RunProcess.h"
#include "Sandbox.h"
#include "engines/speech/AppleSpeechTranscriptionService.h"
#include "engines/speech/RecognizerError.h"
#include "engines/speech/SpeechLocale.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

// Speaks `text` with a festival voice and returns 16 kHz mono float samples.
std::vector<float> speak(const std::string& text, const fs::path& dir,
                         const std::string& voice = "voice_cmu_us_slt_arctic_hts") {
    // The voice writes a WAV, sox turns it into raw 32-bit floats at 16 kHz mono, and that file's
    // bytes become the samples. A failing tool is reported, but the function still returns
    // whatever it could read.
    const fs::path wav = dir / "speech.wav", raw = dir / "speech.f32";
    test::writeText(dir / "speech.txt", text);
    auto r = test::runProcess("text2wave -eval " + test::shellQuote("(" + voice + ")") + " -o " +
                              test::shellQuote(wav) + " " + test::shellQuote(dir / "speech.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    r = test::runProcess("sox " + test::shellQuote(wav) +
                         " -r 16000 -c 1 -e floating-point -b 32 " + test::shellQuote(raw));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string bytes = test::readText(raw);
    // Integer division drops a trailing partial float, so the memcpy never reads past the string.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

MediaTimeRange range(double start, double duration) {
    return MediaTimeRange::fromSeconds(start, duration);
}

// The models this machine's packages install (English only).
const SpeechRecognizerConfig kInstalled{};

TEST(SpeechLocaleTest, LanguageCodesMapToLocales) {
    struct Case {
        const char* code;
        const char* locale;
    } cases[] = {{"ja", "ja_JP"}, {"en", "en_US"}, {"pt", "pt_BR"},   {"ru", "ru_RU"},
                 {"", "ja_JP"},   {"nl", "nl"},    {"sv_SE", "sv_SE"}};
    // Known codes map to a full locale and the empty code falls back to ja_JP. An unlisted code
    // such as nl passes through as given, and a full locale like sv_SE is kept.
    for (auto c : cases) EXPECT_EQ(localeForLanguageCode(c.code), c.locale) << c.code;
    EXPECT_TRUE(isJapaneseLocale("ja_JP"));
    EXPECT_FALSE(isJapaneseLocale("en_US"));
}

TEST(SpeechLocaleTest, AssetInventoryFollowsTheInstalledModels) {
    EXPECT_TRUE(isSpeechAssetInstalled("en_US", kInstalled));
    EXPECT_FALSE(isSpeechAssetInstalled("ja_JP", kInstalled));
    // A locale naming a parent folder must not be found, even though en_US itself is installed.
    EXPECT_FALSE(isSpeechAssetInstalled("../en_US", kInstalled));
    AppleSpeechTranscriptionService service(kInstalled);
    // Two seconds of a 0.3-amplitude sine is neither short nor silent. The Japanese request must
    // then fail with assetUnavailable.
    std::vector<float> tone(16000 * 2);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(i * 0.1f);
    try {
        service.transcribe(tone, range(0, 2), false, "ja", 16000);
        FAIL() << "a Japanese recognition needs a model that is not installed";
    } catch (const RecognizerError& e) {
        EXPECT_EQ(e.kind(), RecognizerError::Kind::assetUnavailable);
        EXPECT_EQ(e.description(), "音声認識アセットを利用できません");
    }
}

TEST(SpeechRecognizerConfigTest, OnlyAnAbsoluteModelFolderIsAccepted) {
    struct Case {
        const char* root;
        bool valid;
    } cases[] = {
        {"/usr/share/pocketsphinx/model", true},
        {"/nonexistent/models", true},  // its locales simply count as missing
        {"/", true},
        {"", false},
        {"models", false},
        {"./model", false},
        {"../share/pocketsphinx/model", false},
        {"~/models", false},  // no shell expands it here
    };
    // Only an absolute root is valid, even one that does not exist or is the filesystem root.
    // Relative paths, the empty path and an unexpanded tilde are refused.
    for (const auto& c : cases) {
        SpeechRecognizerConfig config;
        config.modelRoot = c.root;
        // A valid root must also let a service be built without throwing.
        if (c.valid) {
            EXPECT_NO_THROW(config.validate()) << c.root;
            EXPECT_NO_THROW(AppleSpeechTranscriptionService{config}) << c.root;
            continue;
        }
        // An invalid root must throw a VorentaError in the RecognizerError domain whose
        // description quotes the rejected root. Building a service from it must throw as well.
        try {
            config.validate();
            ADD_FAILURE() << "accepted " << c.root;
        } catch (const VorentaError& e) {
            EXPECT_EQ(e.domain(), "RecognizerError") << c.root;
            EXPECT_NE(e.description().find("音声認識モデルのフォルダー"), std::string::npos)
                << e.description();
            EXPECT_NE(e.description().find(c.root), std::string::npos) << e.description();
        }
        EXPECT_THROW(AppleSpeechTranscriptionService{config}, VorentaError) << c.root;
    }
}

TEST(SpeechLocaleTest, AssetsAreLookedUpBelowTheConfiguredFolderOnly) {
    test::Sandbox box;
    // A folder holding only a (French) model's files; nothing here loads, the inventory only
    // looks at which files exist.
    SpeechRecognizerConfig own;
    // The French files follow the English layout above: a locale folder holding a same-named
    // subfolder, a .lm.bin file and a dictionary.
    own.modelRoot = box.root() / "speech";
    fs::create_directories(own.modelRoot / "fr-fr" / "fr-fr");
    test::writeText(own.modelRoot / "fr-fr" / "fr-fr.lm.bin", "lm");
    test::writeText(own.modelRoot / "fr-fr" / "fr.dict", "dict");
    // An existing but empty root, where every locale counts as missing.
    SpeechRecognizerConfig empty;
    empty.modelRoot = box.root() / "empty";
    fs::create_directories(empty.modelRoot);
    struct Case {
        const SpeechRecognizerConfig& config;
        const char* locale;
        bool installed;
    } cases[] = {
        {own, "fr_FR", true},    {own, "en_US", false},       {empty, "en_US", false},
        {empty, "fr_FR", false}, {kInstalled, "en_US", true}, {kInstalled, "fr_FR", false},
    };
    // Each config is consulted on its own: own has only fr_FR, empty has nothing, and the package
    // default has only en_US.
    for (const auto& c : cases)
        EXPECT_EQ(isSpeechAssetInstalled(c.locale, c.config), c.installed)
            << c.config.modelRoot << " " << c.locale;
    // The recogniser loads from the configured folder too: English is missing there although
    // the system has it.
    AppleSpeechTranscriptionService service(empty);
    // One second of constant 0.1 is not silent, and transcription from the empty root must throw
    // even for English.
    const std::vector<float> tone(16000, 0.1f);
    EXPECT_THROW(service.transcribe(tone, range(0, 1), false, "en", 16000), RecognizerError);
}

TEST(SystemSpeechTest, RecognisesEnglishWithWordTimesOnTheRangeAxis) {
    test::Sandbox box;
    // Half a second of silence before the phrase so that the range offset is visible.
    std::vector<float> samples(8000, 0.0f);
    const auto phrase = speak("Good morning everyone. Let us start the meeting.", box.tmp());
    samples.insert(samples.end(), phrase.begin(), phrase.end());
    const double total = samples.size() / 16000.0;
    AppleSpeechTranscriptionService service(kInstalled);
    // The range starts at 0.25 s, inside the leading silence, and runs to the buffer's end.
    // Results must therefore be offset by 0.25 s, not by 0 and not by the speech onset at 0.5 s.
    auto r = service.transcribe(samples, range(0.25, total - 0.25), false, "en", 16000);
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_FALSE(r.language.has_value());
    const auto& s = r.segments[0];
    EXPECT_DOUBLE_EQ(s.startTime, range(0.25, 0).startSeconds());
    EXPECT_NEAR(s.endTime, total, 1e-3);
    // English pieces are preceded by one space; words recognised reasonably well.
    ASSERT_FALSE(s.text.empty());
    EXPECT_EQ(s.text[0], ' ');
    EXPECT_EQ(s.text.find("  "), std::string::npos);
    for (const char* word : {"morning", "meeting"})
        EXPECT_NE(s.text.find(word), std::string::npos) << s.text;
    ASSERT_GE(s.wordTimings.size(), 4u);
    // Words must come in order without overlap, each start at least the previous end (1e-9 s
    // slack). They must start no earlier than 0.25 s and end within 20 ms of the clip's end.
    double previousEnd = 0;
    for (const auto& w : s.wordTimings) {
        EXPECT_NE(w.text.front(), '<') << w.text;
        EXPECT_EQ(w.text.find('('), std::string::npos) << w.text;
        EXPECT_GE(w.start, range(0.25, 0).startSeconds());  // on the range's axis, not the clip's
        EXPECT_LE(w.end, total + 0.02);
        EXPECT_LT(w.start, w.end);
        EXPECT_GE(w.start, previousEnd - 1e-9);
        previousEnd = w.end;
    }
    // The same clip again decodes alike: nothing carries over between calls.
    auto again = service.transcribe(samples, range(0.25, total - 0.25), false, "en", 16000);
    ASSERT_EQ(again.segments.size(), 1u);
    EXPECT_EQ(again.segments[0].text, s.text);
}

TEST(SystemSpeechTest, ShortEmptyOrSilentClipsGiveNothing) {
    std::vector<float> silence(16000 * 3, 0.0f);
    // The detector fails the test if called, so every case below must return before any detection.
    AppleSpeechTranscriptionService service(kInstalled,
                                            [](const std::vector<float>&) -> std::string {
                                                ADD_FAILURE() << "no engine may be called";
                                                return "en";
                                            });
    struct Case {
        double start, duration;
    } noCall[] = {{0, 0.1}, {1.0, 0.05}, {3.0, 1.0}, {5.0, 2.0}};
    // The 0.1 s and 0.05 s ranges are short, the 3.0 s range starts at the buffer's end, and the
    // 5.0 s range lies wholly past it. Each must give no segments and no language, even with
    // detection asked.
    for (auto c : noCall) {
        auto r = service.transcribe(silence, range(c.start, c.duration), true, "en", 16000);
        EXPECT_TRUE(r.segments.empty());
        EXPECT_FALSE(r.language.has_value());
    }
    // A service without a detector, over the full three seconds of silence, gives nothing as well.
    AppleSpeechTranscriptionService plain(kInstalled);
    auto r = plain.transcribe(silence, range(0, 3), false, "en", 16000);
    EXPECT_TRUE(r.segments.empty());
    EXPECT_FALSE(r.language.has_value());
}

TEST(SystemSpeechTest, DetectionChoosesTheLocaleAndFailuresFallBack) {
    test::Sandbox box;
    const auto phrase = speak("Thank you very much.", box.tmp());
    // The range spans exactly the phrase: its sample count divided by 16000.
    const MediaTimeRange all = range(0, phrase.size() / 16000.0);
    size_t seen = 0;
    AppleSpeechTranscriptionService english(kInstalled, [&](const std::vector<float>& s) {
        seen = s.size();
        return std::string("en");
    });
    // Detected English overrides the given Japanese, whose model is not installed.
    auto r = english.transcribe(phrase, all, true, "ja", 16000);
    EXPECT_EQ(r.language, "en");
    EXPECT_EQ(r.segments.size(), 1u);
    // The clip ends where the range ends (snapped to whole samples), not at the buffer's end.
    EXPECT_EQ(seen, std::min(phrase.size(), static_cast<size_t>(all.endSeconds() * 16000)));

    // An empty detection keeps the given language and is reported as it came.
    AppleSpeechTranscriptionService empty(kInstalled,
                                          [](const std::vector<float>&) { return std::string(); });
    r = empty.transcribe(phrase, all, true, "en", 16000);
    EXPECT_EQ(r.language, "");
    // A throwing detector, or none at all, falls back with no language reported.
    AppleSpeechTranscriptionService failing(
        kInstalled,
        [](const std::vector<float>&) -> std::string { throw std::runtime_error("no model"); });
    // The detector's throw is absorbed: the given en is used and no language is reported.
    r = failing.transcribe(phrase, all, true, "en", 16000);
    EXPECT_FALSE(r.language.has_value());
    EXPECT_EQ(r.segments.size(), 1u);
    AppleSpeechTranscriptionService none(kInstalled);
    EXPECT_FALSE(none.hasLanguageDetector());
    // Without a detector the given ja stands, and with no ja model and no fallback the call
    // throws.
    EXPECT_THROW(none.transcribe(phrase, all, true, "ja", 16000), RecognizerError);
}

// Stands in for the Whisper engine held for detection: records what it was asked.
class RecordingFallback final : public TranscriptionService {
public:
    // One entry per call: whether detection was requested, the language passed, and the range
    // bounds in seconds.
    struct Call {
        bool detect;
        std::string language;
        double start, end;
    };
    bool usesWhisperEngine() const override { return true; }
    TranscriptionResult transcribe(const std::vector<float>&, const MediaTimeRange& r, bool detect,
                                   const std::string& language, double) override {
        calls.push_back({detect, language, r.startSeconds(), r.endSeconds()});
        TranscriptionResult out;
        // The fixed text "whisper" marks a segment as coming from this engine.
        out.segments.push_back({"whisper", r.startSeconds(), r.endSeconds(), {}});
        // "ko" comes back only when detection is asked, so a reported "ko" shows the fallback's
        // own detection was used.
        out.language = detect ? std::optional<std::string>("ko") : std::nullopt;
        return out;
    }
    std::vector<Call> calls;
};

TEST(SystemSpeechTest, TurnsWithoutARecogniserModelGoToTheFallbackEngine) {
    test::Sandbox box;
    const auto phrase = speak("Thank you very much.", box.tmp());
    const MediaTimeRange all = range(0, phrase.size() / 16000.0);
    struct Case {
        const char* name;
        std::string detected;  // empty: no detector
        std::string given;
        bool toFallback;
        bool fallbackDetects;
        std::string fallbackLanguage;
        std::optional<std::string> reported;
    } cases[] = {
        // Japanese has no system model here: Whisper recognises it, told the language.
        {"given Japanese", "", "ja", true, false, "ja", std::nullopt},
        {"detected Japanese", "ja", "en", true, false, "ja", "ja"},
        {"detected French", "fr", "", true, false, "fr", "fr"},
        // Nothing known: the fallback detects by itself and its language is reported.
        {"automatic, no detector", "", "", true, true, "", "ko"},
        // English has a system model: the system recogniser keeps it.
        {"given English", "", "en", false, false, "", std::nullopt},
        {"detected English", "en", "ja", false, false, "", "en"},
    };
    // A fresh fallback per case, so its call list starts empty.
    for (const auto& c : cases) {
        auto fallback = std::make_shared<RecordingFallback>();
        LanguageDetector detector;
        if (!c.detected.empty())
            detector = [code = c.detected](const std::vector<float>&) { return code; };
        AppleSpeechTranscriptionService service(kInstalled, detector, fallback);
        // Detection is always requested. In the "detected Japanese" case, the detector says ja
        // while en was given. Since ja has no system model, the fallback runs once with detect
        // false and language ja, and ja is reported from the detector.
        const auto r = service.transcribe(phrase, all, true, c.given, 16000);
        ASSERT_EQ(fallback->calls.size(), c.toFallback ? 1u : 0u) << c.name;
        ASSERT_EQ(r.segments.size(), 1u) << c.name;
        EXPECT_EQ(r.language, c.reported) << c.name;
        if (c.toFallback) {
            EXPECT_EQ(r.segments[0].text, "whisper") << c.name;
            EXPECT_EQ(fallback->calls[0].detect, c.fallbackDetects) << c.name;
            EXPECT_EQ(fallback->calls[0].language, c.fallbackLanguage) << c.name;
            // The fallback receives the full range, ending where the range ends.
            EXPECT_DOUBLE_EQ(fallback->calls[0].end, all.endSeconds()) << c.name;
        } else {
            EXPECT_NE(r.segments[0].text, "whisper") << c.name;
        }
    }
}

TEST(SystemSpeechTest, DetectionSeesAtMostThirtySeconds) {
    // 31 s of silence at 16 kHz, one second more than detection may see.
    std::vector<float> samples(16000 * 31, 0.0f);
    size_t seen = 0;
    AppleSpeechTranscriptionService service(kInstalled, [&](const std::vector<float>& s) {
        seen = s.size();
        return std::string("en");
    });
    service.transcribe(samples, range(0, 31), true, "", 16000);
    // The detector gets only the first 30 s (480000 samples), although the range covers all 31.
    EXPECT_EQ(seen, 16000u * 30);
}

}  // namespace
}  // namespace vorenta
