/*
 * Checks transcriberAvailability against a table of settings, installed models and model sources.
 * Each case must answer within a second and say whether a transcriber is usable and whether a
 * download is needed. When it is not usable, the message must contain the listed words. A sandbox
 * holds an English-only system recogniser folder whose placeholder files are only checked for
 * existence.
 */
#include "engines/models/TranscriberAvailability.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "Sandbox.h"
#include "TinyWhisperModel.h"
#include "engines/models/ModelFolders.h"

namespace vorenta::models {
namespace {

namespace fs = std::filesystem;

TEST(TranscriberAvailabilityTest, AnswersBeforeAnyAudioWorkAndNamesTheWayOut) {
    test::Sandbox box;
    // This machine's system recogniser: English only, as shipped here.
    const fs::path speech = box.root() / "speech";
    fs::create_directories(speech / "en-us" / "en-us");
    // The contents are placeholders; the English case expects these files to count as an installed
    // system model.
    test::writeText(speech / "en-us" / "en-us.lm.bin", "lm");
    test::writeText(speech / "en-us" / "cmudict-en-us.dict", "dict");
    const SpeechRecognizerConfig speechConfig{speech};

    struct Case {
        const char* name;
        std::string whisperModel;
        TranscriptionLanguage language;
        bool detectorInstalled;
        // Empty means no model server is configured.
        std::string server;
        bool available, needsDownload;
        // Empty in every available case, because an available answer must carry an empty message.
        std::vector<std::string> words;  // in the message
    } cases[] = {
        {"default settings on a fresh machine",
         "apple",
         TranscriptionLanguage::autoDetect,
         false,
         "",
         false,
         false,
         {"日本語", "vorenta-cli models download", "英語"}},
        {"Japanese, no detector",
         "apple",
         TranscriptionLanguage::japanese,
         false,
         "",
         false,
         false,
         {"日本語", "vorenta-cli models download"}},
        {"French, no detector",
         "apple",
         TranscriptionLanguage::french,
         false,
         "",
         false,
         false,
         {"fr_FR", "vorenta-cli models download"}},
        {"English has a system model",
         "apple",
         TranscriptionLanguage::english,
         false,
         "",
         true,
         false,
         {}},
        {"Japanese with the detector's Whisper model",
         "apple",
         TranscriptionLanguage::japanese,
         true,
         "",
         true,
         false,
         {}},
        {"automatic with the detector's Whisper model",
         "apple",
         TranscriptionLanguage::autoDetect,
         true,
         "",
         true,
         false,
         {}},
        {"Whisper model present",
         "large-v3-v20240930_626MB",
         TranscriptionLanguage::japanese,
         true,
         "",
         true,
         false,
         {}},
        {"Whisper model offered by the built-in source",
         "large-v3",
         TranscriptionLanguage::japanese,
         false,
         "",
         true,
         true,
         {}},
        {"unknown model, no server",
         "tiny-custom",
         TranscriptionLanguage::japanese,
         false,
         "",
         false,
         false,
         {"tiny-custom", "vorenta-cli models import"}},
        {"unknown model, a server",
         "tiny-custom",
         TranscriptionLanguage::japanese,
         false,
         "https://models.example",
         true,
         true,
         {}},
    };
    // For example, Japanese with detectorInstalled: the tiny model is written, so available is
    // true, needsDownload false and the message must be empty.
    for (const auto& c : cases) {
        // Cleared every round so that a detector model written for an earlier case cannot make a
        // later case available.
        fs::remove_all(whisperModelCacheFolder());
        // Written under the detector's model name, so cases with it expect availability even for
        // Japanese or automatic detection.
        if (c.detectorInstalled)
            test::writeTinyWhisperModel(whisperModelFolder("large-v3-v20240930_626MB") /
                                        "ggml-model.bin");
        TranscriptionSettings settings;
        settings.whisperModel = c.whisperModel;
        settings.transcriptionLanguage = c.language;
        // The second source is a file URL to a folder that never exists, so no case can actually
        // fetch anything.
        const ModelSourceConfig source{c.server,
                                       "file://" + (box.root() / "no-model-host").string()};
        const auto start = std::chrono::steady_clock::now();
        const TranscriberAvailability a = transcriberAvailability(settings, source, speechConfig);
        // The one-second bound requires the answer to come without lengthy work such as loading
        // audio.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
        EXPECT_EQ(a.available, c.available) << c.name;
        EXPECT_EQ(a.needsDownload, c.needsDownload) << c.name;
        // Holds in both directions: an empty message exactly when a transcriber is available.
        EXPECT_EQ(a.message.empty(), c.available) << c.name;
        for (const auto& w : c.words)
            EXPECT_NE(a.message.find(w), std::string::npos) << c.name << ": " << a.message;
    }
}

}  // namespace
}  // namespace vorenta::models
