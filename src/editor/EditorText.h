#pragma once
// Text measures of the editor's rules beyond platform/Graphemes.h (characters as grapheme
// clusters, UTF-16 lengths, trimming): caret offsets, search folding and the split width. All
// texts are UTF-8; malformed bytes count as one scalar each and never throw.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorenta::editor {

// Byte offset of the UTF-16 offset `utf16Offset`; an offset inside a surrogate pair rounds down
// to the start of its scalar, one past the end gives text.size().
size_t byteOffsetOfUtf16(std::string_view text, size_t utf16Offset);

// Full Unicode lower-casing (locale independent) followed by canonical composition, so that
// containment tests do not depend on how the same letters were encoded.
std::string foldForSearch(std::string_view text);

// Width used to place a split in time: 2 for each scalar in the East Asian wide ranges
// U+1100–115F, U+2E80–A4CF, U+AC00–D7A3, U+F900–FAFF, U+FE30–FE4F, U+FF00–FF60, U+FFE0–FFE6,
// 1 for every other scalar.
int splitDisplayWidth(std::string_view text);

}  // namespace vorenta::editor
