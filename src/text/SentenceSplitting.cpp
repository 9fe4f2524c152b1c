/*
 * Cuts transcript text into trimmed, non-empty sentence pieces. splitSentences sends text with any
 * wide scalar to splitJapanese, which walks graphemes and cuts at sentence enders and, optionally,
 * at 、 when both sides are long enough. Other text goes to splitLatin, which folds CR and CRLF
 * into LF, finds cut points with a regex and splits each cut stretch again at line breaks. emit
 * trims and drops empty pieces for both paths.
 */
#include "text/SentenceSplitting.h"

#include <algorithm>

#include "platform/Graphemes.h"
#include "platform/TextRegex.h"

namespace vorenta {

namespace {

bool isWideScalar(char32_t c) {
    return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

bool isSentenceEnder(std::string_view c) {
    return c == "。" || c == "？" || c == "！" || c == "…" || c == "!" || c == "?";
}

bool isClosingBracket(std::string_view c) {
    return c == "」" || c == "』" || c == "》" || c == "）" || c == ")";
}

void emit(std::vector<std::string>& out, std::string_view piece) {
    std::string t = graphemes::trimSpacesAndTabs(piece);
    if (!t.empty()) out.push_back(std::move(t));
}

std::vector<std::string> splitJapanese(std::string_view text, bool splitAtComma, int minLength) {
    const std::vector<std::string> chars = graphemes::split(text);
    // A negative minimum length counts as 0, so every 、 cuts when comma splitting is on.
    const std::size_t minLen = static_cast<std::size_t>(std::max(minLength, 0));
    std::vector<std::string> out;
    std::string current;
    std::size_t n = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string& c = chars[i];
        current += c;
        ++n;
        if (splitAtComma && c == "、") {
            // Both sides count graphemes, the 、 included on the left: with minLength 3, あいう、えお。
            // has 4 before and 2 after, so it stays one piece.
            if (n < minLen) continue;
            std::size_t after = 0;
            for (std::size_t k = i + 1; k < chars.size(); ++k) {
                if (chars[k] == "、" || isSentenceEnder(chars[k])) break;
                ++after;
            }
            if (after < minLen) continue;
            emit(out, current);
            current.clear();
            n = 0;
        } else if (isSentenceEnder(c)) {
            // A quoted sentence keeps its closing bracket: 「はい。」 stays whole.
            if (i + 1 < chars.size() && isClosingBracket(chars[i + 1])) {
                current += chars[i + 1];
                ++i;
            }
            emit(out, current);
            current.clear();
            n = 0;
        }
    }
    // Whatever follows the last cut becomes the final piece.
    emit(out, current);
    return out;
}

void emitLines(std::vector<std::string>& out, std::u16string_view stretch) {
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = stretch.find(u'\n', start);
        emit(out,
             fromUtf16(stretch.substr(
                 start, nl == std::u16string_view::npos ? std::u16string_view::npos : nl - start)));
        if (nl == std::u16string_view::npos) break;
        start = nl + 1;
    }
}

std::vector<std::string> splitLatin(std::string_view text, bool splitAtComma, int minLength) {
    static const TextRegex sentenceEnd("(?<=[.!?])(?=\\s)");
    static const TextRegex sentenceEndOrComma(",(?=\\s)|(?<=[.!?])(?=\\s)");
    const TextRegex& pattern = splitAtComma ? sentenceEndOrComma : sentenceEnd;

    std::u16string u;
    {
        // CRLF and lone CR both become one LF, so each line break counts once when emitLines cuts.
        const std::u16string raw = toUtf16(text);
        u.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == u'\r') {
                if (i + 1 < raw.size() && raw[i + 1] == u'\n') ++i;
                u.push_back(u'\n');
            } else {
                u.push_back(raw[i]);
            }
        }
    }
    const long minLen = minLength;
    std::vector<std::string> out;
    std::size_t lastCut = 0;
    for (const TextRegex::Match& m : pattern.findAll(u)) {
        // For a sentence end, begin is the white space after the mark, so the cut keeps that
        // character and emit trims it; for a comma, begin is the comma itself, which stays with
        // its piece.
        const std::size_t loc = m.begin;
        if (loc < lastCut || loc >= u.size()) continue;
        const bool isComma = m.end == m.begin + 1 && u[loc] == u',';
        if (isComma) {
            TextRegex::Match next;
            const std::size_t nextLoc = pattern.findFrom(u, loc + 1, next) ? next.begin : u.size();
            const long before = static_cast<long>(loc) - static_cast<long>(lastCut);
            const long after = static_cast<long>(nextLoc) - static_cast<long>(loc + 1);
            if (before < minLen || after < minLen) continue;
        }
        // Each cut stretch is split again at every LF, so line breaks always end a piece.
        emitLines(out, std::u16string_view(u).substr(lastCut, loc + 1 - lastCut));
        lastCut = loc + 1;
    }
    if (lastCut < u.size()) emitLines(out, std::u16string_view(u).substr(lastCut));
    return out;
}

}  // namespace

std::vector<std::string> splitSentences(std::string_view text, bool splitAtComma, int minLength) {
    const std::u32string scalars = graphemes::scalars(text);
    if (std::any_of(scalars.begin(), scalars.end(), isWideScalar))
        return splitJapanese(text, splitAtComma, minLength);
    return splitLatin(text, splitAtComma, minLength);
}

}  // namespace vorenta
