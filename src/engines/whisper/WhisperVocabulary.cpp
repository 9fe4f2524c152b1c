/*
 * Maps Whisper token ids to language codes and bytes, and joins token bytes into text. The
 * constructor derives the end-of-text id and the language count from the vocabulary size, and
 * every special-token id is an offset from those two values. Decoding concatenates the raw bytes
 * of text tokens and trims a trailing partial UTF-8 character with incompleteUtf8Tail, either once
 * at the end or before each special token.
 */
#include "engines/whisper/WhisperVocabulary.h"

#include <cstdio>

#include "engines/whisper/WhisperError.h"

namespace vorenta::whisper {

// Index i is the code of token firstLanguage() + i. The list holds 100 codes, and lookups stop at
// languageCount_, so a 99-language vocabulary never reaches "yue".
const std::vector<std::string>& whisperLanguageCodes() {
    static const std::vector<std::string> codes = {
        "en", "zh", "de", "es",  "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
        "it", "id", "hi", "fi",  "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
        "th", "ur", "hr", "bg",  "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
        "az", "sl", "kn", "et",  "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
        "gl", "mr", "pa", "si",  "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
        "am", "yi", "lo", "uz",  "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
        "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};
    return codes;
}

WhisperVocabulary::WhisperVocabulary(int32_t nVocab, std::vector<std::string> baseTokens)
    : nVocab_(nVocab), base_(std::move(baseTokens)) {
    // Other sizes are refused before any id is derived, because every special id is an offset from
    // eot_.
    if (nVocab != 51864 && nVocab != 51865 && nVocab != 51866)
        throw WhisperError(WhisperErrorCode::notGgml,
                           "Whisper の語彙数 " + std::to_string(nVocab) + " に対応していません");
    // With 51865, eot_ is 50257, the first language is 50259, translate() is 50358 and timestamps
    // begin at 50364. The 1501 timestamps then end exactly at 51865.
    eot_ = nVocab == 51864 ? 50256 : 50257;
    languageCount_ = nVocab == 51866 ? 100 : 99;
    // Base strings past eot_ are cut so that base_ covers only text ids. A shorter list is kept,
    // and its missing ids decode to empty strings in tokenBytes.
    if (static_cast<int64_t>(base_.size()) > eot_) base_.resize(static_cast<size_t>(eot_));
}

std::optional<TokenId> WhisperVocabulary::languageToken(const std::string& code) const {
    // An English-only vocabulary has a single language token, so only "en" maps to it.
    if (!isMultilingual()) {
        if (code == "en") return firstLanguage();
        return std::nullopt;
    }
    const auto& codes = whisperLanguageCodes();
    for (int i = 0; i < languageCount_; ++i)
        if (codes[static_cast<size_t>(i)] == code) return firstLanguage() + i;
    return std::nullopt;
}

std::string WhisperVocabulary::languageCode(TokenId t) const {
    // Offsets outside [0, languageCount_) give an empty code, which tokenBytes uses to tell
    // language tokens from all other tokens.
    const int i = t - firstLanguage();
    if (i < 0 || i >= languageCount_) return {};
    return whisperLanguageCodes()[static_cast<size_t>(i)];
}

std::string WhisperVocabulary::tokenBytes(TokenId t) const {
    if (t >= 0 && t < eot_) return static_cast<size_t>(t) < base_.size() ? base_[t] : std::string();
    if (t == eot_) return "<|endoftext|>";
    if (t == startOfTranscript()) return "<|startoftranscript|>";
    if (t == translate()) return "<|translate|>";
    if (t == transcribe()) return "<|transcribe|>";
    if (t == startOfLm()) return "<|startoflm|>";
    if (t == startOfPrevious()) return "<|startofprev|>";
    if (t == noSpeech()) return "<|nospeech|>";
    if (t == noTimestamps()) return "<|notimestamps|>";
    // For example, timestampBegin() + 62 is 1.24 s and prints as "<|1.24|>".
    if (isTimestamp(t)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "<|%.2f|>", timestampSeconds(t));
        return buf;
    }
    const std::string code = languageCode(t);
    if (!code.empty()) return "<|" + code + "|>";
    return {};
}

size_t incompleteUtf8Tail(const std::string& s) {
    // Look back at most three bytes for a lead byte whose sequence runs past the end.
    const size_t n = s.size();
    // If s ends with the lone byte C3, then back = 1 finds a two-byte lead and returns 1. If s
    // ends with C3 A9, the A9 is skipped and C3 at back = 2 needs exactly 2, so nothing is
    // trimmed.
    for (size_t back = 1; back <= 4 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: keep looking
        size_t need = 1;
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
        return need > back ? back : 0;
    }
    return 0;
}

std::string WhisperVocabulary::decodeText(const std::vector<TokenId>& tokens) const {
    std::string s;
    for (TokenId t : tokens)
        if (isText(t)) s += tokenBytes(t);
    // The trim happens only after all tokens are joined, so a character split across two tokens
    // survives.
    s.resize(s.size() - incompleteUtf8Tail(s));
    return s;
}

std::string WhisperVocabulary::decodeWithSpecials(const std::vector<TokenId>& tokens) const {
    std::string s;
    std::string pending;  // text bytes since the last special token
    // Pending text is trimmed at each special token, because a character cannot continue across
    // the "<|...|>" text written after it.
    auto flush = [&] {
        pending.resize(pending.size() - incompleteUtf8Tail(pending));
        s += pending;
        pending.clear();
    };
    for (TokenId t : tokens) {
        if (isText(t)) {
            pending += tokenBytes(t);
        } else {
            flush();
            s += tokenBytes(t);
        }
    }
    flush();
    return s;
}

}  // namespace vorenta::whisper
