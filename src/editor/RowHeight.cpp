#include "editor/RowHeight.h"

#include <algorithm>
#include <cmath>

namespace vorenta::editor {

std::optional<int> textWrapWidth(int columnWidth) {
    if (columnWidth <= 50) return std::nullopt;
    return columnWidth - 16;
}

int heightCacheWidth(int columnWidth) {
    return columnWidth - 8;
}

int rowHeightForText(double textHeight) {
    if (!(textHeight > 0)) return kBaseRowHeight;
    // Heights beyond any screen are capped so the cast cannot overflow.
    const double capped = std::min(textHeight, 1.0e6);
    return std::max(kBaseRowHeight, static_cast<int>(std::ceil(capped)) + 4);
}

}  // namespace vorenta::editor
