/*
 * Asks a language model to add punctuation to mid-length text and keeps its answer only when
 * nothing but punctuation changed. completePunctuationWithLanguageModel measures the text with
 * displayWidth, calls the model with kPunctuationInstructions, and rejects failures, refusals and
 * answers whose characters differ once withoutPunctuation has removed marks from both sides. Every
 * rejection returns the input unchanged.
 */
#include "text/PunctuationCompletion.h"

#include <unicode/uchar.h>

#include "platform/Graphemes.h"

namespace vorenta {

namespace {

constexpr int kMinWidthExclusive = 50;
constexpr int kMaxWidthExclusive = 120;

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0xA4CF) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE10 && c <= 0xFE1F) || (c >= 0xFE30 && c <= 0xFE6F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

// The characters the model may add or remove.
bool isRemovablePunctuation(char32_t c) {
    switch (c) {
        case U'、':
        case U'。':
        case U'，':
        case U'．':
        case U'・':
        case U'！':
        case U'？':
        case U'!':
        case U'?':
        case U',':
        case U'.':
            return true;
        default:
            return false;
    }
}

std::u32string withoutPunctuation(std::string_view text) {
    std::u32string out;
    for (char32_t c : graphemes::scalars(text))
        if (!isRemovablePunctuation(c)) out.push_back(c);
    return out;
}

// Models sometimes answer with a question back or a restatement of the task instead of the text.
bool isRefusal(const std::string& answer) {
    std::u32string s = graphemes::scalars(answer);
    for (char32_t& c : s) {
        c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        if (c == U'。') c = U'.';
        if (c == U'？') c = U'?';
    }
    const std::string lowered = graphemes::toUtf8(s);
    for (const char* phrase : {"どのようなテキストを", "句読点だけを補完", "句読点のみを補完"})
        if (lowered.find(phrase) != std::string::npos) return true;
    return false;
}

}  // namespace

int displayWidth(std::string_view text) {
    int width = 0;
    for (char32_t c : graphemes::scalars(text)) width += isWide(c) ? 2 : 1;
    return width;
}

std::string completePunctuationWithLanguageModel(const std::string& text, LanguageModel* model) {
    const int width = displayWidth(text);
    // Both bounds are exclusive: 25 kanji (width 50) and 60 kanji (width 120) are skipped, while
    // 30 kanji (width 60) go to the model.
    if (width <= kMinWidthExclusive || width >= kMaxWidthExclusive) return text;
    if (!model || !model->isAvailable()) return text;
    std::optional<std::string> reply;
    try {
        reply = model->complete(kPunctuationInstructions, text);
    } catch (...) {
        return text;  // this step never fails the run
    }
    if (!reply) return text;
    // Trimming first keeps white space around the answer from failing the refusal and character
    // comparisons.
    const std::string answer = graphemes::trimWhitespace(*reply);
    if (isRefusal(answer)) return text;
    // Example: 今日は晴れ against 今日は、晴れ。 compares equal and is accepted; a changed word, or an added
    // space, which is not removable, makes the answer rejected.
    if (withoutPunctuation(text) != withoutPunctuation(answer)) return text;
    if (answer.empty()) return text;
    return answer;
}

}  // namespace vorenta
