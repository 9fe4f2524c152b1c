/*
 * Checks how TranscriptionSettings are loaded from and saved to a UserDefaults store, and how
 * setting text typed on the command line is validated. A store that was never written yields the
 * defaults and creates no file. A stored value is taken only when its JSON type and value fit the
 * key; otherwise the default stays. Saving writes only the keys whose values changed. The
 * descriptor table is pinned to seventeen prefixed keys in a fixed order, and enum raw values and
 * labels are checked.
 */
#include "model/TranscriptionSettings.h"

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "platform/UserDefaults.h"

namespace vorenta {
namespace {

using Json = nlohmann::json;

TEST(TranscriptionSettingsTest, EmptyStoreGivesTheDefaultsAndWritesNothing) {
    test::Sandbox box;
    UserDefaults d;
    TranscriptionSettings s = loadSettings(d);
    EXPECT_EQ(s.chunkDurationMinutes, 20);
    EXPECT_TRUE(s.devideTranscription);
    EXPECT_FALSE(s.devideTranscription2);
    EXPECT_EQ(s.devideMinLength, 25);
    EXPECT_FALSE(s.reduceNoise);
    EXPECT_TRUE(s.priorKnownSpeaker);
    EXPECT_TRUE(s.enhancedDiarization);
    EXPECT_EQ(s.diarizationMethod, DiarizationMethod::vbx);
    EXPECT_TRUE(s.singleLanguageTranscription);
    EXPECT_FALSE(s.aiPunctuationCompletion);
    EXPECT_TRUE(s.checkForUpdatesKey);
    EXPECT_EQ(s.whisperModel, "apple");
    EXPECT_EQ(s.transcriptionLanguage, TranscriptionLanguage::autoDetect);
    EXPECT_EQ(s.transcriberType, TranscriberType::speechAnalyzer);
    EXPECT_FALSE(s.includeAudioMetadata);
    EXPECT_EQ(s.markdownPauseGroupStrength, MarkdownPauseGroupStrength::medium);
    EXPECT_TRUE(s.markdownShowLowConfidenceWarning);
    // Loading alone must not create the store's backing file.
    EXPECT_FALSE(std::filesystem::exists(d.file()));
}

TEST(TranscriptionSettingsTest, TheSeventeenKeysInOrder) {
    const char* expected[] = {"chunkDurationMinutes",
                              "devideTranscription",
                              "devideTranscription2",
                              "devideMinLength",
                              "reduceNoise",
                              "priorKnownSpeaker",
                              "enhancedDiarization",
                              "diarizationMethod",
                              "singleLanguageTranscription",
                              "aiPunctuationCompletion",
                              "checkForUpdatesKey",
                              "whisperModel",
                              "transcriptionLanguage",
                              "transcriberType",
                              "includeAudioMetadata",
                              "markdownPauseGroupStrength",
                              "markdownShowLowConfidenceWarning"};
    const auto& d = settingDescriptors();
    // More descriptors may follow the seventeen, such as lastUpdateCheckTimestamp, which
    // findSetting resolves below.
    ASSERT_GE(d.size(), 17u);
    for (size_t i = 0; i < 17; ++i) {
        EXPECT_EQ(d[i].key(), std::string("TranscriptionSettings.") + expected[i]);
        // None of the first seventeen is viewOwned, so the document round trip compares all of
        // them.
        EXPECT_FALSE(d[i].viewOwned);
    }
}

TEST(TranscriptionSettingsTest, StoredValuesAreTakenOnlyWhenWellTyped) {
    // A value that has the right JSON type but is unknown falls back too: "large-v2", "it" and the
    // upper-case "LSEEND" all give the default. A number is not taken as a bool, and neither a
    // string nor a fraction is taken as an integer.
    struct Case {
        const char* key;
        Json stored;
        bool (*check)(const TranscriptionSettings&);
    } cases[] = {
        {"chunkDurationMinutes", 45, [](auto& s) { return s.chunkDurationMinutes == 45; }},
        {"chunkDurationMinutes", "5", [](auto& s) { return s.chunkDurationMinutes == 20; }},
        {"chunkDurationMinutes", 3.5, [](auto& s) { return s.chunkDurationMinutes == 20; }},
        {"devideTranscription", false, [](auto& s) { return !s.devideTranscription; }},
        {"devideTranscription", 0, [](auto& s) { return s.devideTranscription; }},
        {"whisperModel", "large-v3", [](auto& s) { return s.whisperModel == "large-v3"; }},
        {"whisperModel", "large-v2", [](auto& s) { return s.whisperModel == "apple"; }},
        {"transcriptionLanguage", "",
         [](auto& s) { return s.transcriptionLanguage == TranscriptionLanguage::autoDetect; }},
        {"transcriptionLanguage", "ja",
         [](auto& s) { return s.transcriptionLanguage == TranscriptionLanguage::japanese; }},
        {"transcriptionLanguage", "it",
         [](auto& s) { return s.transcriptionLanguage == TranscriptionLanguage::autoDetect; }},
        {"diarizationMethod", "lseend",
         [](auto& s) { return s.diarizationMethod == DiarizationMethod::lseend; }},
        {"diarizationMethod", "LSEEND",
         [](auto& s) { return s.diarizationMethod == DiarizationMethod::vbx; }},
        {"markdownPauseGroupStrength", "weak",
         [](auto& s) { return s.markdownPauseGroupStrength == MarkdownPauseGroupStrength::weak; }},
        // transcriberType is never read back: it follows whisperModel.
        {"transcriberType", "whisper",
         [](auto& s) { return s.transcriberType == TranscriberType::speechAnalyzer; }},
    };
    // Each case gets its own sandbox and store, so a key planted by one case cannot leak into the
    // next.
    for (const auto& c : cases) {
        test::Sandbox box;
        UserDefaults d;
        // The raw JSON is planted directly, so wrongly typed values reach loadSettings.
        d.setObject(std::string("TranscriptionSettings.") + c.key, c.stored);
        EXPECT_TRUE(c.check(loadSettings(d))) << c.key << " = " << c.stored.dump();
    }
}

TEST(TranscriptionSettingsTest, EachChangeWritesOnlyItsKey) {
    test::Sandbox box;
    UserDefaults d;
    TranscriptionSettings before = loadSettings(d);
    TranscriptionSettings after = before;
    after.chunkDurationMinutes = 5;
    after.diarizationMethod = DiarizationMethod::lseend;
    // Only chunkDurationMinutes and diarizationMethod differ between before and after.
    ASSERT_TRUE(writeChangedSettings(d, before, after));
    // A separate UserDefaults instance sees both written keys.
    UserDefaults reread;
    EXPECT_EQ(reread.integerValue("TranscriptionSettings.chunkDurationMinutes"), 5);
    EXPECT_EQ(reread.stringValue("TranscriptionSettings.diarizationMethod"), "lseend");
    // devideTranscription was unchanged and so was never written.
    EXPECT_FALSE(reread.hasObject("TranscriptionSettings.devideTranscription"));
    TranscriptionSettings loaded = loadSettings(reread);
    EXPECT_EQ(loaded.chunkDurationMinutes, 5);
    EXPECT_EQ(loaded.diarizationMethod, DiarizationMethod::lseend);
}

TEST(TranscriptionSettingsTest, CommandLineTextIsCheckedAgainstTheKeysType) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
    } cases[] = {
        {"chunkDurationMinutes", "12", true},
        {"chunkDurationMinutes", "12x", false},
        {"chunkDurationMinutes", "", false},
        {"reduceNoise", "true", true},
        {"reduceNoise", "yes", false},
        {"transcriptionLanguage", "auto", true},
        {"transcriptionLanguage", "it", false},
        {"whisperModel", "large-v3", true},
        {"whisperModel", "tiny", false},
        {"lastUpdateCheckTimestamp", "1.5", true},
        // Typed numbers obey the lowest value the run can use, wherever they are typed.
        {"chunkDurationMinutes", "1", true},
        {"chunkDurationMinutes", "0", false},
        {"chunkDurationMinutes", "-3", false},
        {"devideMinLength", "0", false},
        {"devideMinLength", "45", true},
        {"lastUpdateCheckTimestamp", "nan", false},
        {"lastUpdateCheckTimestamp", "inf", false},
        {"lastUpdateCheckTimestamp", "-1", false},
    };
    for (const auto& c : cases) {
        const SettingDescriptor* d = findSetting(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(parseSettingText(*d, c.text).has_value(), c.ok) << c.name << " " << c.text;
    }
    // findSetting accepts a key with or without the prefix and resolves both to the same
    // descriptor.
    EXPECT_EQ(findSetting("TranscriptionSettings.reduceNoise"), findSetting("reduceNoise"));
    EXPECT_EQ(findSetting("nope"), nullptr);
    // "auto" typed on the command line becomes the empty raw value, which is autoDetect's raw
    // value (see below).
    EXPECT_EQ(*parseSettingText(*findSetting("transcriptionLanguage"), "auto"), "");
    EXPECT_EQ(allowedSettingValues(*findSetting("chunkDurationMinutes")), "1 以上の整数");
    EXPECT_EQ(allowedSettingValues(*findSetting("diarizationMethod")), "vbx, lseend");
    // rfind(..., 0) == 0 is a prefix test: the list must start with auto, ja, en and may go on.
    EXPECT_EQ(allowedSettingValues(*findSetting("transcriptionLanguage")).rfind("auto, ja, en", 0),
              0u);
}

TEST(SettingsEnumsTest, RawValuesAndLabels) {
    EXPECT_EQ(rawValue(TranscriptionLanguage::autoDetect), "");
    EXPECT_EQ(label(TranscriptionLanguage::korean), "韓国語");
    EXPECT_EQ(label(MarkdownPauseGroupStrength::strong), "強（2.0秒）");
    EXPECT_EQ(label(DiarizationMethod::lseend), "LS-EEND");
    EXPECT_EQ(TranscriptionSettings::transcriberTypeFor("apple"), TranscriberType::speechAnalyzer);
    // The transcriber type is derived from the model name, which is why a stored transcriberType
    // is never read back.
    EXPECT_EQ(TranscriptionSettings::transcriberTypeFor("large-v3"), TranscriberType::whisper);
}

}  // namespace
}  // namespace vorenta
