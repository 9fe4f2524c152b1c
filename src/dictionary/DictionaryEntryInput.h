#pragma once
// The rules the entry form applies to what is typed or pasted, shared by every front end that
// adds entries (the editor and the command line). Pure; any thread.
#include <cstddef>
#include <string>

namespace vorenta {

inline constexpr std::size_t kEntryFieldMaxCharacters = 50;

inline constexpr const char* kLimitReachedTitle = "登録上限に達しています";
inline constexpr const char* kLimitReachedMessage = "カスタム辞書は最大1000件まで登録できます。";

// The word without line breaks ("\n", "\r"), cut to its first 50 characters.
std::string sanitizeWordInput(const std::string& word);

// The reading without line breaks, keeping only katakana (U+30A0–U+30FF), half-width katakana
// (U+FF65–U+FF9F) and printable ASCII (U+0020–U+007E), cut to its first 50 characters.
std::string sanitizeReadingInput(const std::string& reading);

}  // namespace vorenta
