/*
 * Maps language codes to recogniser locales and finds a locale's model files below the configured
 * root, returning them only when every part exists on disk.
 */
#include "engines/speech/SpeechLocale.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vorenta {

namespace fs = std::filesystem;

std::string localeForLanguageCode(const std::string& code) {
    static const std::pair<const char*, const char*> table[] = {
        {"ja", "ja_JP"}, {"en", "en_US"}, {"zh", "zh_CN"}, {"ko", "ko_KR"}, {"fr", "fr_FR"},
        {"de", "de_DE"}, {"es", "es_ES"}, {"it", "it_IT"}, {"pt", "pt_BR"}, {"ru", "ru_RU"},
    };
    // A code matching no entry falls through to itself, so a full locale such as "en_GB" passes
    // unchanged.
    for (const auto& [c, locale] : table)
        if (code == c) return locale;
    return code.empty() ? "ja_JP" : code;
}

bool isJapaneseLocale(const std::string& locale) {
    // With no separator, find_first_of gives npos and substr takes the whole string, so a bare
    // "ja" also counts.
    return locale.substr(0, locale.find_first_of("_-")) == "ja";
}

bool findSpeechAsset(const std::string& locale, const SpeechRecognizerConfig& config,
                     SpeechAsset& out) {
    std::string name = locale;
    std::replace(name.begin(), name.end(), '_', '-');
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Rejects names that would not name a single folder directly below modelRoot.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return false;
    const fs::path folder = config.modelRoot / name;
    // "en-us" gives "en"; a name without '-' is its own language.
    const std::string language = name.substr(0, name.find('-'));
    SpeechAsset a{folder / name, folder / (name + ".lm.bin"),
                  folder / ("cmudict-" + name + ".dict")};
    // Filesystem errors make a part count as absent instead of throwing.
    std::error_code ec;
    if (!fs::is_directory(a.acousticModel, ec)) return false;
    if (!fs::exists(a.languageModel, ec)) return false;
    if (!fs::exists(a.dictionary, ec)) {
        // Some models name the dictionary after the language only.
        a.dictionary = folder / (language + ".dict");
        if (!fs::exists(a.dictionary, ec)) return false;
    }
    out = std::move(a);
    return true;
}

}  // namespace vorenta
