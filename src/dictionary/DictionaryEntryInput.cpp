/*
 * Implements the entry-field rules with two behaviours: the sanitize functions quietly drop or cut
 * what a reading or word cannot hold, while entryFieldsFromText refuses such input with a message
 * instead. Both paths share isReadingScalar, so the characters the form keeps are exactly the ones
 * the whole-field check accepts. Character counts and cuts go by grapheme clusters from
 * platform/Graphemes.h, not by bytes or scalars.
 */
#include "dictionary/DictionaryEntryInput.h"

#include "dictionary/CustomDictionaryStore.h"
#include "platform/Graphemes.h"

namespace vorenta {

namespace {

// Taking b.size() - 1 as the character count, b[n] is the byte where character n + 1 begins; for
// example, 52 characters with n = 50 are cut just before the 51st.
std::string firstCharacters(const std::string& text, std::size_t n) {
    const auto b = graphemes::boundaries(text);
    if (b.size() - 1 <= n) return text;
    return text.substr(0, b[n]);
}

// Control characters, including "\r" and "\n", fall outside all three ranges, so filtering with
// this test also removes line breaks.
bool isReadingScalar(char32_t c) {
    return (c >= 0x30A0 && c <= 0x30FF) || (c >= 0xFF65 && c <= 0xFF9F) || (c >= 0x20 && c <= 0x7E);
}

// Hiragana scalars moved to their katakana counterparts; everything else, half-width katakana
// included, stays as typed. (ICU's Hiragana-Katakana would also widen half-width katakana.)
std::u32string hiraganaAsKatakana(const std::string& text) {
    std::u32string out = graphemes::scalars(text);
    for (char32_t& c : out)
        if ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E) c += 0x60;
    return out;
}

bool hasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// The characters of `text` a reading cannot hold, each once, in order of appearance.
std::string unusableReadingCharacters(const std::string& text) {
    std::u32string found;
    for (char32_t c : graphemes::scalars(text))
        if (!isReadingScalar(c) && found.find(c) == std::u32string::npos) found.push_back(c);
    return graphemes::toUtf8(found);
}

}  // namespace

std::string sanitizeWordInput(const std::string& word) {
    std::string out;
    out.reserve(word.size());
    // Dropping single bytes is enough, because UTF-8 continuation bytes never equal "\n" or "\r".
    for (char c : word)
        if (c != '\n' && c != '\r') out.push_back(c);
    return firstCharacters(out, kEntryFieldMaxCharacters);
}

std::string sanitizeReadingInput(const std::string& reading) {
    std::u32string kept;
    // Hiragana is converted before the filter, so it is kept as katakana rather than dropped.
    for (char32_t c : hiraganaAsKatakana(reading))
        if (isReadingScalar(c)) kept.push_back(c);
    return firstCharacters(graphemes::toUtf8(kept), kEntryFieldMaxCharacters);
}

std::variant<EntryFields, std::string> entryFieldsFromText(const std::string& word,
                                                           const std::string& reading) {
    EntryFields f{graphemes::trimWhitespace(word), graphemes::trimWhitespace(reading)};
    // The word is checked before any reading is proposed from it, so katakanaReading only ever
    // sees a word that passed these checks.
    if (hasLineBreak(f.word)) return std::string(kWordLineBreakMessage);
    if (graphemes::count(f.word) > kEntryFieldMaxCharacters)
        return std::string(kWordTooLongMessage);
    const bool proposed = f.reading.empty();
    if (proposed) f.reading = CustomDictionaryStore::katakanaReading(f.word);
    if (hasLineBreak(f.reading)) return std::string(kReadingLineBreakMessage);
    // The conversion runs after the line-break test and before the character test, so typed
    // hiragana is never reported as unusable.
    f.reading = graphemes::toUtf8(hiraganaAsKatakana(f.reading));
    if (const std::string bad = unusableReadingCharacters(f.reading); !bad.empty()) {
        // A proposed reading gets its own message, because the user did not type the offending
        // characters.
        if (proposed)
            return "単語の読みを決められない文字があります（" + bad +
                   "）。読みをカタカナで指定してください。";
        return "読みに使えない文字があります（" + bad +
               "）。カタカナ、ひらがな、半角カタカナまたは半角英数字で入力してください。";
    }
    // The length is checked last, on the converted reading; the conversion does not change the
    // character count.
    if (graphemes::count(f.reading) > kEntryFieldMaxCharacters)
        return proposed ? "単語から決めた読みが50文字を超えます。読みを指定してください。"
                        : std::string(kReadingTooLongMessage);
    return f;
}

}  // namespace vorenta
