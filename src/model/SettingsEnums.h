#pragma once
// The enumerations of the settings with their stored raw values and Japanese labels, in the
// order the settings window lists them.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vorenta {

template <class E>
struct EnumCase {
    E value;
    std::string_view raw;
    std::string_view label;
};

enum class TranscriptionLanguage {
    autoDetect,
    japanese,
    english,
    spanish,
    french,
    german,
    chinese,
    korean
};
enum class DiarizationMethod { vbx, lseend };
enum class MarkdownPauseGroupStrength { strong, medium, weak };
enum class TranscriberType { whisper, speechAnalyzer };

inline constexpr std::array<EnumCase<TranscriptionLanguage>, 8> kTranscriptionLanguages{{
    {TranscriptionLanguage::autoDetect, "", "自動判別"},
    {TranscriptionLanguage::japanese, "ja", "日本語"},
    {TranscriptionLanguage::english, "en", "英語"},
    {TranscriptionLanguage::spanish, "es", "スペイン語"},
    {TranscriptionLanguage::french, "fr", "フランス語"},
    {TranscriptionLanguage::german, "de", "ドイツ語"},
    {TranscriptionLanguage::chinese, "zh", "中国語"},
    {TranscriptionLanguage::korean, "ko", "韓国語"},
}};

inline constexpr std::array<EnumCase<DiarizationMethod>, 2> kDiarizationMethods{{
    {DiarizationMethod::vbx, "vbx", "VBx"},
    {DiarizationMethod::lseend, "lseend", "LS-EEND"},
}};

inline constexpr std::array<EnumCase<MarkdownPauseGroupStrength>, 3> kMarkdownPauseGroupStrengths{{
    {MarkdownPauseGroupStrength::strong, "strong", "強（2.0秒）"},
    {MarkdownPauseGroupStrength::medium, "medium", "中（1.0秒）"},
    {MarkdownPauseGroupStrength::weak, "weak", "弱（0.0秒）"},
}};

inline constexpr std::array<EnumCase<TranscriberType>, 2> kTranscriberTypes{{
    {TranscriberType::whisper, "whisper", ""},
    {TranscriberType::speechAnalyzer, "speechAnalyzer", ""},
}};

template <class E, size_t N>
constexpr std::string_view rawValueIn(const std::array<EnumCase<E>, N>& cases, E v) {
    for (const auto& c : cases)
        if (c.value == v) return c.raw;
    return {};
}
template <class E, size_t N>
constexpr std::string_view labelIn(const std::array<EnumCase<E>, N>& cases, E v) {
    for (const auto& c : cases)
        if (c.value == v) return c.label;
    return {};
}
template <class E, size_t N>
constexpr std::optional<E> fromRawIn(const std::array<EnumCase<E>, N>& cases,
                                     std::string_view raw) {
    for (const auto& c : cases)
        if (c.raw == raw) return c.value;
    return std::nullopt;
}

inline std::string rawValue(TranscriptionLanguage v) {
    return std::string(rawValueIn(kTranscriptionLanguages, v));
}
inline std::string rawValue(DiarizationMethod v) {
    return std::string(rawValueIn(kDiarizationMethods, v));
}
inline std::string rawValue(MarkdownPauseGroupStrength v) {
    return std::string(rawValueIn(kMarkdownPauseGroupStrengths, v));
}
inline std::string rawValue(TranscriberType v) {
    return std::string(rawValueIn(kTranscriberTypes, v));
}
inline std::string label(TranscriptionLanguage v) {
    return std::string(labelIn(kTranscriptionLanguages, v));
}
inline std::string label(DiarizationMethod v) {
    return std::string(labelIn(kDiarizationMethods, v));
}
inline std::string label(MarkdownPauseGroupStrength v) {
    return std::string(labelIn(kMarkdownPauseGroupStrengths, v));
}

// The speech engine choices, in order: kSystemRecognizerModel selects the system recogniser, the
// others are Whisper model names.
inline constexpr std::string_view kSystemRecognizerModel = "apple";
// The Whisper model that detects languages for the system recogniser (and recognises the turns
// the system recogniser has no model for).
inline constexpr std::string_view kLanguageDetectorModel = "large-v3-v20240930_626MB";
inline constexpr std::array<std::string_view, 3> kAvailableWhisperModels{
    kSystemRecognizerModel, kLanguageDetectorModel, "large-v3"};

// The settings window's name of a model choice. On this platform the system recogniser has an
// English model only; other languages go to the language detector's Whisper model.
inline std::string_view whisperModelDisplayName(std::string_view name) {
    if (name == kSystemRecognizerModel)
        return "システム音声認識（英語のみ）";
    if (name == kLanguageDetectorModel) return "量子化モデル（推奨）";
    if (name == "large-v3") return "高精度モデル";
    return name;
}

// The settings window's steppers: inclusive ranges, step 1.
struct IntRange {
    int min, max;
    constexpr bool contains(int v) const { return v >= min && v <= max; }
};
inline constexpr IntRange kChunkDurationMinutesRange{3, 20};
inline constexpr IntRange kDevideMinLengthRange{10, 50};

inline bool isAvailableWhisperModel(std::string_view name) {
    for (auto m : kAvailableWhisperModels)
        if (m == name) return true;
    return false;
}

}  // namespace vorenta
