#pragma once
// The user's settings, their keys ("TranscriptionSettings." + property name), defaults and stored
// forms, and the controller's fixed thresholds.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/SettingsEnums.h"

namespace vorenta {

class UserDefaults;

inline constexpr const char* kSettingsKeyPrefix = "TranscriptionSettings.";

struct TranscriptionSettings {
    int chunkDurationMinutes = 20;
    bool devideTranscription = true;
    bool devideTranscription2 = false;
    int devideMinLength = 25;
    bool reduceNoise = false;
    bool priorKnownSpeaker = true;
    bool enhancedDiarization = true;
    DiarizationMethod diarizationMethod = DiarizationMethod::vbx;
    bool singleLanguageTranscription = true;
    bool aiPunctuationCompletion = false;
    bool checkForUpdatesKey = true;
    std::string whisperModel = "apple";
    TranscriptionLanguage transcriptionLanguage = TranscriptionLanguage::autoDetect;
    TranscriberType transcriberType = TranscriberType::speechAnalyzer;  // written only
    bool includeAudioMetadata = false;
    MarkdownPauseGroupStrength markdownPauseGroupStrength = MarkdownPauseGroupStrength::medium;
    bool markdownShowLowConfidenceWarning = true;
    // Keys owned by views.
    double lastUpdateCheckTimestamp = 0.0;
    bool autoPlayOnHover = false;

    // speechAnalyzer for "apple", whisper for any other model.
    static TranscriberType transcriberTypeFor(const std::string& whisperModel) {
        return whisperModel == kSystemRecognizerModel ? TranscriberType::speechAnalyzer
                                                      : TranscriberType::whisper;
    }
};

// Fixed values of the controller.
inline constexpr float kConfidenceRedThreshold = 0.8f;
inline constexpr double kMajorSpeakerMinRatio = 0.2;
inline constexpr float kMajorSpeakerMatchThreshold = 0.75f;
inline constexpr double kShortUtteranceDurationThreshold = 0.8;
inline constexpr float kMpMatchThreshold = 1.4f;
inline constexpr float kMpCosineFloor = 0.68f;

// One stored setting: its property name, the stored JSON form of the current value, and a
// validating assignment from a stored form (false leaves the value untouched).
struct SettingDescriptor {
    enum class Kind { boolean, integer, real, choice, modelName };
    const char* name;
    Kind kind;
    bool viewOwned;
    bool readOnly;                     // derived by the controller, never read back
    std::vector<std::string> choices;  // raw values for choice/modelName
    std::function<nlohmann::json(const TranscriptionSettings&)> get;
    std::function<bool(TranscriptionSettings&, const nlohmann::json&)> set;
    // The lowest number a user may enter (integer and real settings). Stored values are read as
    // they are; only typed text is held to it (parseSettingText).
    std::optional<long long> minimum = std::nullopt;

    std::string key() const { return std::string(kSettingsKeyPrefix) + name; }
};

// Every stored setting: the seventeen controller keys in order, then the view-owned keys.
const std::vector<SettingDescriptor>& settingDescriptors();
const SettingDescriptor* findSetting(const std::string& nameOrKey);

// Reads every setting once: a missing, mistyped or unknown stored value leaves the default.
// transcriberType is not read (it is derived from whisperModel). Nothing is written back.
TranscriptionSettings loadSettings(const UserDefaults& defaults);

// Writes the key of every setting whose stored form differs between `before` and `after`.
// Returns false when a write failed (the values stay in memory).
bool writeChangedSettings(UserDefaults& defaults, const TranscriptionSettings& before,
                          const TranscriptionSettings& after);

// Parses text typed by a user (command line) into the stored form of `d`: "true"/"false" for
// booleans, decimal numbers (finite, not below `d.minimum`), raw values (or the case name "auto"
// for the empty language). Every front end that takes a setting as text goes through this, so a
// value is accepted or refused alike wherever it is typed.
std::optional<nlohmann::json> parseSettingText(const SettingDescriptor& d, const std::string& text);

// What parseSettingText accepts for `d`, in the user's words: "true または false",
// "1 以上の整数", "auto, ja, en, …".
std::string allowedSettingValues(const SettingDescriptor& d);

// The stored form as text: true/false, numbers, raw strings.
std::string settingText(const nlohmann::json& stored);

}  // namespace vorenta
