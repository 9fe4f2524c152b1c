#pragma once
// The token ids of a Whisper vocabulary and the byte-level decoding of tokens to text. The base
// vocabulary's byte strings come from the model file; the special tokens follow it by index:
// end of text, start of transcript, one token per language, translate, transcribe, start of LM,
// start of previous text, no speech, no timestamps, then 1501 timestamp tokens of 0.02 s each
// (0.00 … 30.00). Multilingual files have 51865 tokens (99 languages) or 51866 (100: "yue"
// added); English-only files have 51864 with the end-of-text token one lower.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorenta::whisper {

using TokenId = int32_t;

// Language codes in token order.
const std::vector<std::string>& whisperLanguageCodes();

class WhisperVocabulary {
public:
    // Throws WhisperError notGgml when nVocab is not one of the three sizes.
    WhisperVocabulary(int32_t nVocab, std::vector<std::string> baseTokens);

    int32_t size() const { return nVocab_; }
    bool isMultilingual() const { return nVocab_ >= 51865; }
    TokenId endOfText() const { return eot_; }
    TokenId startOfTranscript() const { return eot_ + 1; }
    TokenId firstLanguage() const { return eot_ + 2; }
    int languageCount() const { return languageCount_; }
    TokenId translate() const { return firstLanguage() + languageCount_; }
    TokenId transcribe() const { return translate() + 1; }
    TokenId startOfLm() const { return translate() + 2; }
    TokenId startOfPrevious() const { return translate() + 3; }
    TokenId noSpeech() const { return translate() + 4; }
    TokenId noTimestamps() const { return translate() + 5; }
    TokenId timestampBegin() const { return translate() + 6; }

    bool isTimestamp(TokenId t) const { return t >= timestampBegin() && t < nVocab_; }
    bool isText(TokenId t) const { return t >= 0 && t < eot_; }
    double timestampSeconds(TokenId t) const { return (t - timestampBegin()) * 0.02; }

    // The language token of `code` ("ja"), or nothing for an unknown code or an English-only
    // vocabulary (whose only language is "en").
    std::optional<TokenId> languageToken(const std::string& code) const;
    // The code of a language token; empty for other tokens.
    std::string languageCode(TokenId t) const;

    // The raw bytes of a text token (a piece of UTF-8 that may end inside a character), or the
    // "<|...|>" form of a special token.
    std::string tokenBytes(TokenId t) const;
    // The concatenated bytes of the text tokens of `tokens` (special tokens skipped). Characters
    // split across tokens are joined; an incomplete character at the end is dropped.
    std::string decodeText(const std::vector<TokenId>& tokens) const;
    // Like decodeText but special tokens are written as "<|...|>" (timestamps "<|1.24|>").
    std::string decodeWithSpecials(const std::vector<TokenId>& tokens) const;

private:
    int32_t nVocab_;
    TokenId eot_;
    int languageCount_;
    std::vector<std::string> base_;
};

// Number of bytes at the end of `s` that begin a UTF-8 character not yet complete (0 when the
// text ends on a character boundary).
size_t incompleteUtf8Tail(const std::string& s);

}  // namespace vorenta::whisper
