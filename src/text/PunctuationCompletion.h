#pragma once
// Punctuation completed by a language model, accepted only when the answer differs from the
// input by punctuation alone. Never fails: every problem gives back the input.
#include <string>
#include <string_view>

#include "text/LanguageModel.h"

namespace vorenta {

inline constexpr const char* kPunctuationInstructions =
    "以下のテキストを文の内容は一切変更せず、句読点（、と。）のみを補完してください。";

// Terminal-style width: 2 for each wide (East Asian) scalar, 1 for any other.
int displayWidth(std::string_view text);

// The model's answer (trimmed of white space) when `text` has a display width of 51 to 119, the
// model is available and its answer keeps every character except 、。，．・！？!?,. as it was and
// is not a refusal; otherwise `text` unchanged. A null model gives `text`. Blocks while the model
// answers.
std::string completePunctuationWithLanguageModel(const std::string& text, LanguageModel* model);

}  // namespace vorenta
