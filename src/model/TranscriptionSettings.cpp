/*
 * Builds one descriptor per stored setting, each pairing a key with a getter that yields the
 * stored JSON form and a validating setter, and drives loading, change-only writing, parsing typed
 * text and describing allowed values from that single table. The table is built once on first use
 * and kept for the life of the program, so the references and pointers handed out stay valid.
 */
#include "model/TranscriptionSettings.h"

#include <charconv>
#include <cmath>

#include "platform/UserDefaults.h"

namespace vorenta {

namespace {

using Json = nlohmann::json;
using Kind = SettingDescriptor::Kind;

// Accepts only JSON booleans, so a stored 1 or "true" leaves the field at its default. Not
// read-only and without choices.
template <class T>
SettingDescriptor boolSetting(const char* name, T TranscriptionSettings::*field,
                              bool viewOwned = false) {
    return {name,
            Kind::boolean,
            viewOwned,
            false,
            {},
            [field](const TranscriptionSettings& s) { return Json(s.*field); },
            [field](TranscriptionSettings& s, const Json& j) {
                if (!j.is_boolean()) return false;
                s.*field = j.get<bool>();
                return true;
            }};
}

// `minimum` is only recorded for parseSettingText and allowedSettingValues; the setter below does
// not check it, so a stored 0 for a minimum-1 setting is still read.
SettingDescriptor intSetting(const char* name, int TranscriptionSettings::*field,
                             std::optional<long long> minimum = std::nullopt) {
    return {name,
            Kind::integer,
            false,
            false,
            {},
            [field](const TranscriptionSettings& s) { return Json(s.*field); },
            [field](TranscriptionSettings& s, const Json& j) {
                // Refuses non-integers such as 2.5, then checks the 32-bit range before narrowing,
                // so 3000000000 is refused rather than wrapped.
                if (!j.is_number_integer()) return false;
                const long long v = j.get<long long>();
                if (v < INT32_MIN || v > INT32_MAX) return false;
                s.*field = static_cast<int>(v);
                return true;
            },
            minimum};
}

// The lambdas capture `cases` by reference, so the array passed in must outlive the descriptor;
// the raw strings are also copied into `choices` for text parsing and listing.
template <class E, size_t N>
SettingDescriptor choiceSetting(const char* name, E TranscriptionSettings::*field,
                                const std::array<EnumCase<E>, N>& cases, bool readOnly = false) {
    std::vector<std::string> raws;
    for (const auto& c : cases) raws.emplace_back(c.raw);
    return {name,
            Kind::choice,
            false,
            readOnly,
            raws,
            [field, &cases](const TranscriptionSettings& s) {
                return Json(std::string(rawValueIn(cases, s.*field)));
            },
            [field, &cases](TranscriptionSettings& s, const Json& j) {
                if (!j.is_string()) return false;
                // An unknown raw string gives no value, and the field keeps what it held.
                auto v = fromRawIn(cases, j.get<std::string>());
                if (!v) return false;
                s.*field = *v;
                return true;
            }};
}

std::vector<SettingDescriptor> makeDescriptors() {
    using S = TranscriptionSettings;
    // The modelName choices are the available model names, used by parseSettingText and
    // allowedSettingValues.
    std::vector<std::string> models(kAvailableWhisperModels.begin(), kAvailableWhisperModels.end());
    std::vector<SettingDescriptor> d;
    d.push_back(intSetting("chunkDurationMinutes", &S::chunkDurationMinutes, 1));
    d.push_back(boolSetting("devideTranscription", &S::devideTranscription));
    d.push_back(boolSetting("devideTranscription2", &S::devideTranscription2));
    d.push_back(intSetting("devideMinLength", &S::devideMinLength, 1));
    d.push_back(boolSetting("reduceNoise", &S::reduceNoise));
    d.push_back(boolSetting("priorKnownSpeaker", &S::priorKnownSpeaker));
    d.push_back(boolSetting("enhancedDiarization", &S::enhancedDiarization));
    d.push_back(choiceSetting("diarizationMethod", &S::diarizationMethod, kDiarizationMethods));
    d.push_back(boolSetting("singleLanguageTranscription", &S::singleLanguageTranscription));
    d.push_back(boolSetting("aiPunctuationCompletion", &S::aiPunctuationCompletion));
    d.push_back(boolSetting("checkForUpdatesKey", &S::checkForUpdatesKey));
    d.push_back({"whisperModel", Kind::modelName, false, false, models,
                 [](const S& s) { return Json(s.whisperModel); },
                 [](S& s, const Json& j) {
                     // Refuses any string that isAvailableWhisperModel rejects, so a stored model
                     // that is no longer offered leaves the default.
                     if (!j.is_string() || !isAvailableWhisperModel(j.get<std::string>()))
                         return false;
                     s.whisperModel = j.get<std::string>();
                     return true;
                 }});
    d.push_back(
        choiceSetting("transcriptionLanguage", &S::transcriptionLanguage, kTranscriptionLanguages));
    // Read-only, so loadSettings skips it; writeChangedSettings still writes it whenever its
    // stored form differs.
    d.push_back(choiceSetting("transcriberType", &S::transcriberType, kTranscriberTypes,
                              /*readOnly=*/true));
    d.push_back(boolSetting("includeAudioMetadata", &S::includeAudioMetadata));
    d.push_back(choiceSetting("markdownPauseGroupStrength", &S::markdownPauseGroupStrength,
                              kMarkdownPauseGroupStrengths));
    d.push_back(
        boolSetting("markdownShowLowConfidenceWarning", &S::markdownShowLowConfidenceWarning));
    // View-owned real with minimum 0; the setter takes any JSON number, integers included, and
    // reads it as double.
    d.push_back({"lastUpdateCheckTimestamp",
                 Kind::real,
                 true,
                 false,
                 {},
                 [](const S& s) { return Json(s.lastUpdateCheckTimestamp); },
                 [](S& s, const Json& j) {
                     if (!j.is_number()) return false;
                     s.lastUpdateCheckTimestamp = j.get<double>();
                     return true;
                 },
                 0});
    d.push_back(boolSetting("autoPlayOnHover", &S::autoPlayOnHover, /*viewOwned=*/true));
    return d;
}

}  // namespace

const std::vector<SettingDescriptor>& settingDescriptors() {
    // A function-local static, so construction happens once, on the first call, and is thread-safe
    // under C++11 rules.
    static const std::vector<SettingDescriptor> descriptors = makeDescriptors();
    return descriptors;
}

// Accepts either the bare property name or the full key, e.g. "TranscriptionSettings.reduceNoise"
// and "reduceNoise" find the same descriptor; returns nullptr for anything else.
const SettingDescriptor* findSetting(const std::string& nameOrKey) {
    std::string name = nameOrKey;
    const std::string prefix = kSettingsKeyPrefix;
    // rfind at position 0 is a starts-with test; only one leading prefix is stripped.
    if (name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
    for (const auto& d : settingDescriptors())
        if (name == d.name) return &d;
    return nullptr;
}

TranscriptionSettings loadSettings(const UserDefaults& defaults) {
    TranscriptionSettings s;
    for (const auto& d : settingDescriptors()) {
        if (d.readOnly) continue;
        // A failed set is ignored, so a mistyped stored value leaves the default already in `s`.
        if (auto stored = defaults.object(d.key())) d.set(s, *stored);
    }
    return s;
}

bool writeChangedSettings(UserDefaults& defaults, const TranscriptionSettings& before,
                          const TranscriptionSettings& after) {
    bool ok = true;
    for (const auto& d : settingDescriptors()) {
        Json a = d.get(after);
        // Writing `setObject(...) && ok` rather than the reverse keeps short-circuiting from
        // skipping later keys after a failure; every changed key is still attempted. Comparing
        // stored forms means an enum change is detected through its raw string.
        if (d.get(before) != a) ok = defaults.setObject(d.key(), a) && ok;
    }
    return ok;
}

std::optional<Json> parseSettingText(const SettingDescriptor& d, const std::string& text) {
    switch (d.kind) {
        case Kind::boolean:
            if (text == "true") return Json(true);
            if (text == "false") return Json(false);
            return std::nullopt;
        case Kind::integer: {
            long long v = 0;
            // from_chars takes no leading '+' or whitespace; the end-pointer check refuses
            // trailing text such as "12a", and the empty check refuses "".
            auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (ec != std::errc() || p != text.data() + text.size() || text.empty())
                return std::nullopt;
            if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
            // With minimum 1, "0" and "-5" are refused while "1" passes.
            if (d.minimum && v < *d.minimum) return std::nullopt;
            return Json(v);
        }
        case Kind::real: {
            try {
                size_t used = 0;
                // stod throws on text with no number or out of range, caught below; `used` must
                // cover the whole text, so "1.5x" is refused.
                double v = std::stod(text, &used);
                // JSON has no form for NaN or infinity: such a value would be stored as null.
                if (used != text.size() || !std::isfinite(v)) return std::nullopt;
                if (d.minimum && v < static_cast<double>(*d.minimum)) return std::nullopt;
                return Json(v);
            } catch (...) {
                return std::nullopt;
            }
        }
        case Kind::choice:
        case Kind::modelName: {
            std::string raw = text;
            // Only the language setting maps "auto" to the empty raw value; for other choice
            // settings "auto" must match a raw value itself.
            if (std::string(d.name) == "transcriptionLanguage" && text == "auto") raw = "";
            for (const auto& c : d.choices)
                if (c == raw) return Json(raw);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string allowedSettingValues(const SettingDescriptor& d) {
    // The minimum is prefixed for numbers, e.g. lastUpdateCheckTimestamp gives "0 以上の数値".
    const std::string from = d.minimum ? std::to_string(*d.minimum) + " 以上の" : "";
    switch (d.kind) {
        case Kind::boolean:
            return "true または false";
        case Kind::integer:
            return from + "整数";
        case Kind::real:
            return from + "数値";
        case Kind::choice:
        case Kind::modelName:
            break;
    }
    std::string s;
    // Joins the raw values with ", ", showing an empty raw value as "auto", the same word
    // parseSettingText accepts for the language.
    for (const auto& c : d.choices) s += (s.empty() ? "" : ", ") + (c.empty() ? "auto" : c);
    return s;
}

std::string settingText(const Json& stored) {
    // Strings come back without JSON quotes, so a stored "ja" shows as ja; booleans and numbers
    // come from dump(), e.g. true as "true" and 25 as "25".
    if (stored.is_string()) return stored.get<std::string>();
    if (stored.is_number_float()) {
        std::string s = stored.dump();
        return s;
    }
    return stored.dump();
}

}  // namespace vorenta
