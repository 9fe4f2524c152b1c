#pragma once
// Language codes to recogniser locales, and where a locale's recogniser model ("asset") lives.
#include <filesystem>
#include <string>

#include "engines/speech/SpeechRecognizerConfig.h"

namespace vorenta {

// "ja" → "ja_JP", "en" → "en_US", … (first match of a fixed table); a code missing from the table
// is used as the locale itself; an empty code gives "ja_JP".
std::string localeForLanguageCode(const std::string& code);

// True when the locale's language is Japanese ("ja" before the underscore).
bool isJapaneseLocale(const std::string& locale);

// The parts of one locale's model: acoustic model folder, language model and dictionary, found
// below the configured model root in "<language>-<region>" (lower case), e.g. "en-us".
struct SpeechAsset {
    std::filesystem::path acousticModel;  // <root>/en-us/en-us
    std::filesystem::path languageModel;  // <root>/en-us/en-us.lm.bin
    std::filesystem::path dictionary;     // <root>/en-us/cmudict-en-us.dict
};

// The locale's asset when all its parts exist, nothing otherwise. No asset can be installed at
// run time: a missing one stays missing.
bool findSpeechAsset(const std::string& locale, const SpeechRecognizerConfig& config,
                     SpeechAsset& out);

}  // namespace vorenta
