#pragma once
// How tall a transcript row is: its text wrapped in the text column, measured by the toolkit,
// turned into a row height here, so the rule is the same whatever draws the text. Lengths are
// device-independent pixels.
#include <optional>

namespace vorenta::editor {

inline constexpr int kBaseRowHeight = 22;

// The width the text is wrapped in for a text column `columnWidth` wide (8 of padding on each
// side), or absent when the column is too narrow (≤ 50) to measure: the row then keeps the base
// height.
std::optional<int> textWrapWidth(int columnWidth);

// The width a measured height is cached under: heights are reused until the column width
// changes by a whole pixel.
int heightCacheWidth(int columnWidth);

// The row height for a text that measured `textHeight` (lines × line height, leading included):
// rounded up, plus 4, never below the base height. Not-a-number or negative heights count as 0.
int rowHeightForText(double textHeight);

}  // namespace vorenta::editor
