/*
 * Splits UTF-8 text into word tokens with MeCab and converts between scripts with ICU
 * transliterators. tokenize() passes a private copy of the text to a per-thread tagger and walks
 * its node list. Each node becomes a TextToken: its byte offsets come from its position in that
 * copy, its UTF-16 offsets are counted as the walk goes, and its reading is the dictionary feature
 * at kReadingFeature. katakanaOf() and romanize() build on tokenize() and on the three
 * transliterate wrappers, which share one per-thread cache of ICU transliterators.
 */
#include "platform/JapaneseText.h"

#include <memory>

#include <mecab.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/Error.h"

namespace vorenta::jtext {

namespace {

constexpr const char* kTaggerArgs = "-d /var/lib/mecab/dic/ipadic-utf8";
// Index of the reading among ipadic's comma-separated features.
constexpr int kReadingFeature = 7;

// The tagger is created on the first call in each thread. If creation throws, the thread_local
// stays uninitialised and the next call in that thread tries again.
MeCab::Tagger& tagger() {
    // A MeCab tagger is not safe to share between threads; each thread opens its own.
    thread_local std::unique_ptr<MeCab::Tagger> t = [] {
        std::unique_ptr<MeCab::Tagger> made(MeCab::createTagger(kTaggerArgs));
        if (!made)
            throw VorentaError(
                "JapaneseText", -1,
                std::string("日本語の形態素解析を開始できません: ") + MeCab::getTaggerError());
        return made;
    }();
    return *t;
}

// Caches, per thread, one transliterator for each id the wrappers below pass, created on first
// use. "Katakana-Latin" takes the last branch.
icu::Transliterator& transliterator(const char* id) {
    thread_local std::unique_ptr<icu::Transliterator> hiraKata, latinKata, kataLatin;
    std::unique_ptr<icu::Transliterator>* slot = nullptr;
    if (std::string_view(id) == "Hiragana-Katakana")
        slot = &hiraKata;
    else if (std::string_view(id) == "Latin-Katakana")
        slot = &latinKata;
    else
        slot = &kataLatin;
    if (!*slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot->reset(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
        if (U_FAILURE(status) || !*slot)
            throw VorentaError("JapaneseText", status,
                               std::string("文字変換を開始できません: ") + id);
    }
    return **slot;
}

std::string transliterate(const char* id, std::string_view text) {
    // Empty input returns at once, without creating a transliterator.
    if (text.empty()) return {};
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // transliterate() rewrites u in place, so the converted text is read back from the same
    // string.
    transliterator(id).transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

// The feature at `index` of a CSV feature string, or empty when it is missing or "*".
std::string featureAt(const char* feature, int index) {
    if (!feature) return {};
    std::string_view f(feature);
    int field = 0;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last field, which has no trailing comma, is
    // closed too. Example: for "a,b,*", index 1 gives "b", index 2 gives empty ("*"), and index 5
    // gives empty (missing).
    for (std::size_t i = 0; i <= f.size(); ++i) {
        if (i == f.size() || f[i] == ',') {
            if (field == index) {
                std::string_view v = f.substr(start, i - start);
                return v == "*" ? std::string() : std::string(v);
            }
            ++field;
            start = i + 1;
        }
    }
    return {};
}

// Counts the UTF-16 units of len bytes of UTF-8. A code point above U+FFFF needs a surrogate pair
// and everything else one unit; a malformed sequence gives a negative c and counts as one unit.
// Example: "日本" (6 bytes) gives 2, and one 4-byte emoji gives 2.
std::size_t utf16Units(const char* s, std::size_t len) {
    std::size_t n = 0;
    int32_t i = 0;
    const int32_t end = static_cast<int32_t>(len);
    while (i < end) {
        UChar32 c;
        U8_NEXT(s, i, end, c);
        n += (c > 0xFFFF) ? 2 : 1;
    }
    return n;
}

// A byte of 0x80 or more occurs only inside a multi-byte UTF-8 sequence.
bool hasNonAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

}  // namespace

std::vector<TextToken> tokenize(std::string_view text) {
    std::vector<TextToken> out;
    if (text.empty()) return out;
    // MeCab reads up to a NUL byte at most; give it its own NUL-terminated copy.
    const std::string input(text);
    const MeCab::Node* node = tagger().parseToNode(input.c_str(), input.size());
    if (!node)
        throw VorentaError("JapaneseText", -2,
                           std::string("日本語の形態素解析に失敗しました: ") + tagger().what());
    // lastByte and lastUtf16 mark where the previous token ended, so each gap and each token is
    // counted exactly once over the whole text.
    std::size_t lastByte = 0;
    std::size_t lastUtf16 = 0;
    for (; node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
        if (node->length == 0) continue;
        const std::size_t begin = static_cast<std::size_t>(node->surface - input.c_str());
        const std::size_t end = begin + node->length;
        // A node that starts before the previous token ended, or runs past the input, is dropped.
        // This keeps offsets increasing and inside the copy.
        if (begin < lastByte || end > input.size()) continue;
        TextToken t;
        t.surface.assign(node->surface, node->length);
        t.byteBegin = begin;
        t.byteEnd = end;
        // The gap before the token (spaces MeCab skipped) is counted too. Example: in "私 は", 私
        // spans bytes 0..3 and units 0..1; は starts at byte 4, the one-byte gap adds one unit, so
        // は spans units 2..3.
        t.utf16Begin = lastUtf16 + utf16Units(input.data() + lastByte, begin - lastByte);
        t.utf16End = t.utf16Begin + utf16Units(input.data() + begin, node->length);
        lastByte = end;
        lastUtf16 = t.utf16End;
        // Unknown-word nodes get no reading, so katakanaOf() and romanize() fall back to their
        // surface.
        if (node->stat != MECAB_UNK_NODE) t.reading = featureAt(node->feature, kReadingFeature);
        out.push_back(std::move(t));
    }
    return out;
}

std::string katakanaOf(const TextToken& token) {
    if (!token.reading.empty()) return token.reading;
    // ASCII-only surfaces skip the hiragana step, which could not change them.
    if (!hasNonAscii(token.surface)) return latinToKatakana(token.surface);
    return latinToKatakana(hiraganaToKatakana(token.surface));
}

std::string romanize(std::string_view text) {
    std::string out;
    for (const TextToken& t : tokenize(text)) {
        const std::string& source = t.reading.empty() ? t.surface : t.reading;
        // Sources with no non-ASCII byte, such as digits or Latin words, are copied unchanged. The
        // space follows every token, the last one included.
        out += hasNonAscii(source) ? katakanaToLatin(hiraganaToKatakana(source)) : source;
        out += ' ';
    }
    return out;
}

std::string latinToKatakana(std::string_view text) {
    return transliterate("Latin-Katakana", text);
}

std::string hiraganaToKatakana(std::string_view text) {
    return transliterate("Hiragana-Katakana", text);
}

std::string katakanaToLatin(std::string_view text) {
    return transliterate("Katakana-Latin", text);
}

}  // namespace vorenta::jtext
