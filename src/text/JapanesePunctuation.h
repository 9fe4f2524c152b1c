#pragma once
// Rule-based Japanese punctuation. Any thread (uses the Japanese text services).
#include <string>
#include <string_view>

namespace vorenta {

// Rebuilds `text` from its word tokens (spaces between tokens are dropped), adds 、 after the
// common clause endings (ですけど, ので, …) and 。 after the sentence endings (です, ました, …)
// when a content word (katakana, kanji, ASCII letter or digit) follows, and ends the result with 。
// unless it already ends with 。、！ or ？. The empty text is returned unchanged.
std::string insertJapanesePunctuation(std::string_view text);

}  // namespace vorenta
