#include "dictionary/DictionaryEntryInput.h"

#include "platform/Graphemes.h"

namespace vorenta {

namespace {

std::string firstCharacters(const std::string& text, std::size_t n) {
    const auto b = graphemes::boundaries(text);
    if (b.size() - 1 <= n) return text;
    return text.substr(0, b[n]);
}

}  // namespace

std::string sanitizeWordInput(const std::string& word) {
    std::string out;
    out.reserve(word.size());
    for (char c : word)
        if (c != '\n' && c != '\r') out.push_back(c);
    return firstCharacters(out, kEntryFieldMaxCharacters);
}

std::string sanitizeReadingInput(const std::string& reading) {
    std::u32string kept;
    for (char32_t c : graphemes::scalars(reading))
        if ((c >= 0x30A0 && c <= 0x30FF) || (c >= 0xFF65 && c <= 0xFF9F) ||
            (c >= 0x20 && c <= 0x7E))
            kept.push_back(c);
    return firstCharacters(graphemes::toUtf8(kept), kEntryFieldMaxCharacters);
}

}  // namespace vorenta
