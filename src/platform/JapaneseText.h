#pragma once
// Japanese text services over MeCab (IPA dictionary) and ICU: word tokens with their offsets and
// katakana readings, romanisation, Latin-to-katakana and hiragana-to-katakana transliteration.
//
// Thread: every function may be called from any thread; each thread opens its own MeCab tagger
// (on first use) and its own ICU transliterators. Failure: a tagger or transliterator that cannot
// be opened raises VorentaError with domain "JapaneseText"; input that is not valid UTF-8 is
// processed with each malformed sequence read as one U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorenta::jtext {

// One word token of a text, in text order. Offsets are half-open ranges into the text given to
// tokenize(): in bytes (UTF-8) and in UTF-16 code units. White space between tokens belongs to no
// token.
struct TextToken {
    std::string surface;  // the token's own text
    std::size_t byteBegin = 0;
    std::size_t byteEnd = 0;
    std::size_t utf16Begin = 0;
    std::size_t utf16End = 0;
    std::string reading;  // katakana reading from the dictionary; empty when the word has none
                          // (unknown words, ASCII, numbers)
};

// Word tokens of `text` from MeCab, punctuation included, spaces excluded.
std::vector<TextToken> tokenize(std::string_view text);

// The katakana reading of one token: its dictionary reading when it has one, otherwise its
// surface with hiragana turned into katakana and Latin letters transliterated to katakana
// (characters neither step knows, such as kanji or digits, stay as they are).
std::string katakanaOf(const TextToken& token);

// The Latin transcription of a whole text: for each token its reading romanised with ICU
// "Katakana-Latin" (hiragana first turned to katakana), or the surface when the token has no
// reading, each followed by one space.
std::string romanize(std::string_view text);

// ICU "Latin-Katakana" of `text`. Characters that are not Latin stay as they are.
std::string latinToKatakana(std::string_view text);
// ICU "Hiragana-Katakana" of `text`.
std::string hiraganaToKatakana(std::string_view text);
// ICU "Katakana-Latin" of `text`.
std::string katakanaToLatin(std::string_view text);

}  // namespace vorenta::jtext
