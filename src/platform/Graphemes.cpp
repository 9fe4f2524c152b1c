/*
 * Splits UTF-8 text into extended grapheme clusters with ICU's character break iterator, and adds
 * UTF-16 counting, UTF-32 conversion and trimming helpers. boundaries() is the core: split(),
 * count() and clusterCodes() all derive from its byte offsets, so they always agree on where a
 * cluster ends. Malformed UTF-8 is read as U+FFFD throughout. The break iterator is created lazily
 * on a thread's first non-ASCII call, and that creation can throw VorentaError.
 */
#include "platform/Graphemes.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/Error.h"

namespace vorenta::graphemes {

namespace {

icu::BreakIterator& characterIterator() {
    // Creating a break iterator loads rule data; one per thread keeps the hot loops cheap.
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !b)
            throw VorentaError("JapaneseText", status, "文字区切りを初期化できません");
        return b;
    }();
    return *it;
}

// Pure ASCII lets boundaries() skip the conversion and ICU entirely.
bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> out;
    out.reserve(text.size() + 1);
    out.push_back(0);
    if (text.empty()) return out;
    if (isAscii(text)) {
        // ASCII has one cluster per byte except CR LF, which is one cluster.
        for (std::size_t i = 0; i < text.size(); ++i) {
            // For "a\r\nb" the loop pushes 1, skips i=1, then pushes 3 and 4, giving {0,1,3,4},
            // which is three clusters.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
            out.push_back(i + 1);
        }
        return out;
    }
    // Work in UTF-16 and map each UTF-16 boundary back to its byte offset.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // byteAt[k] is the byte offset where UTF-16 unit k starts. Entries default to text.size(), so
    // the final boundary u.length() maps to the end of the text.
    std::vector<std::size_t> byteAt(static_cast<std::size_t>(u.length()) + 1, text.size());
    {
        std::size_t b = 0;
        int32_t i = 0;
        const int32_t n = static_cast<int32_t>(text.size());
        int32_t u16 = 0;
        while (i < n) {
            byteAt[static_cast<std::size_t>(u16)] = b;
            UChar32 c;
            U8_NEXT(text.data(), i, n, c);
            // A malformed sequence counts as U+FFFD, which is one UTF-16 unit.
            if (c < 0) c = 0xFFFD;
            // For "aé" (é is two bytes) byteAt ends as {0,1,3}: unit 0 at byte 0, unit 1 at byte
            // 1, and the end at byte 3.
            u16 += U16_LENGTH(c);
            b = static_cast<std::size_t>(i);
        }
    }
    icu::BreakIterator& it = characterIterator();
    it.setText(u);
    // setText() resets the iterator to 0, and next() yields every later boundary up to u.length();
    // 0 itself was pushed first.
    for (int32_t p = it.next(); p != icu::BreakIterator::DONE; p = it.next())
        out.push_back(byteAt[static_cast<std::size_t>(p)]);
    return out;
}

std::vector<std::string> split(std::string_view text) {
    const auto b = boundaries(text);
    std::vector<std::string> out;
    out.reserve(b.size());
    for (std::size_t i = 1; i < b.size(); ++i)
        out.emplace_back(text.substr(b[i - 1], b[i] - b[i - 1]));
    return out;
}

std::u32string clusterCodes(std::string_view text) {
    const auto b = boundaries(text);
    std::u32string out;
    out.reserve(b.size());
    for (std::size_t i = 1; i < b.size(); ++i) {
        std::string_view c = text.substr(b[i - 1], b[i] - b[i - 1]);
        int32_t k = 0;
        UChar32 first;
        U8_NEXT(c.data(), k, static_cast<int32_t>(c.size()), first);
        // A cluster that decodes to exactly one valid scalar keeps that scalar as its code; "é"
        // gives 0xE9.
        if (static_cast<std::size_t>(k) == c.size() && first >= 0) {
            out.push_back(static_cast<char32_t>(first));
            continue;
        }
        uint32_t h = 2166136261u;  // FNV-1a
        for (unsigned char ch : c) h = (h ^ ch) * 16777619u;
        // No scalar has the top bit set (the largest is 0x10FFFF), so a hashed cluster never
        // compares equal to a single-scalar one.
        out.push_back(static_cast<char32_t>(0x80000000u | (h & 0x7FFFFFFFu)));
    }
    return out;
}

std::size_t count(std::string_view text) {
    return boundaries(text).size() - 1;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t n = 0;
    int32_t i = 0;
    const int32_t len = static_cast<int32_t>(text.size());
    while (i < len) {
        UChar32 c;
        U8_NEXT(text.data(), i, len, c);
        // Scalars above U+FFFF take a surrogate pair; a malformed sequence (c < 0) counts as one
        // unit.
        n += (c > 0xFFFF) ? 2 : 1;
    }
    return n;
}

std::u32string scalars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    int32_t i = 0;
    const int32_t len = static_cast<int32_t>(text.size());
    while (i < len) {
        UChar32 c;
        U8_NEXT(text.data(), i, len, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string toUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size() * 3);
    for (char32_t c : s) {
        uint8_t buf[4];
        int32_t n = 0;
        UBool err = false;
        U8_APPEND(buf, n, 4, static_cast<UChar32>(c), err);
        // When U8_APPEND cannot encode the value, the UTF-8 bytes of U+FFFD are written instead.
        if (err) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    return out;
}

bool isSpaceOrTab(char32_t c) {
    if (c == U'\t' || c == U' ') return true;
    // Other ASCII characters, CR and LF included, never count; above ASCII only category Zs does.
    if (c < 0x80) return false;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

namespace {

// Drops characters from each end while drop() accepts them. A malformed sequence at either end
// stops trimming there, so its bytes are kept.
template <typename Pred>
std::string trimBy(std::string_view text, Pred drop) {
    const int32_t len = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < len) {
        int32_t i = begin;
        UChar32 c;
        U8_NEXT(text.data(), i, len, c);
        if (c < 0 || !drop(static_cast<char32_t>(c))) break;
        begin = i;
    }
    int32_t end = len;
    while (end > begin) {
        int32_t i = end;
        UChar32 c;
        // U8_PREV moves i back from end to the start of the previous character.
        U8_PREV(text.data(), 0, i, c);
        if (c < 0 || !drop(static_cast<char32_t>(c))) break;
        end = i;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace

std::string trimSpacesAndTabs(std::string_view text) {
    return trimBy(text, isSpaceOrTab);
}

std::string trimWhitespace(std::string_view text) {
    return trimBy(text, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; });
}

}  // namespace vorenta::graphemes
