#pragma once
// The rules for what is typed or pasted into an entry, shared by every front end that adds
// entries: the editor's form filters as the user types, the command line takes the word and the
// reading whole and refuses what cannot be stored. Readings are written in katakana: hiragana is
// turned into katakana on both ways in (half-width katakana stays as typed). Pure apart from the
// reading proposal (MeCab); any thread.
#include <cstddef>
#include <string>
#include <variant>

namespace vorenta {

inline constexpr std::size_t kEntryFieldMaxCharacters = 50;

inline constexpr const char* kLimitReachedTitle = "登録上限に達しています";
inline constexpr const char* kLimitReachedMessage = "カスタム辞書は最大1000件まで登録できます。";

inline constexpr const char* kWordTooLongMessage = "単語は50文字以内で入力してください。";
inline constexpr const char* kReadingTooLongMessage = "読みは50文字以内で入力してください。";
inline constexpr const char* kWordLineBreakMessage = "単語に改行は使えません。";
inline constexpr const char* kReadingLineBreakMessage = "読みに改行は使えません。";

// The word without line breaks ("\n", "\r"), cut to its first 50 characters.
std::string sanitizeWordInput(const std::string& word);

// The reading with hiragana turned into katakana and without line breaks, keeping only katakana
// (U+30A0–U+30FF), half-width katakana (U+FF65–U+FF9F) and printable ASCII (U+0020–U+007E), cut
// to its first 50 characters.
std::string sanitizeReadingInput(const std::string& reading);

// A word and reading given whole, ready for CustomDictionaryStore::validateEntry.
struct EntryFields {
    std::string word;     // trimmed of white space at both ends
    std::string reading;  // trimmed, hiragana turned into katakana
};

// Takes a word and reading given whole (the command line): both are trimmed; an empty reading is
// proposed from the word (CustomDictionaryStore::katakanaReading); hiragana in the reading becomes
// katakana. Nothing is cut or dropped: a line break inside either field, more than 50 characters,
// or a reading character outside katakana, half-width katakana and printable ASCII refuses the
// input with a Japanese message that names the problem (and the offending characters).
std::variant<EntryFields, std::string> entryFieldsFromText(const std::string& word,
                                                           const std::string& reading);

}  // namespace vorenta
