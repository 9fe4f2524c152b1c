/*
 * Rebuilds the text one scalar at a time, turning tabs into spaces and dropping control and
 * bidirectional marks while keeping line feeds, then re-encodes the result as UTF-8.
 */
#include "cli/TerminalText.h"

#include "platform/Graphemes.h"

namespace vorenta::cli {

std::string printableText(std::string_view text) {
    std::u32string kept;
    for (char32_t c : graphemes::scalars(text)) {
        if (c == U'\t') {
            kept.push_back(U' ');
            continue;
        }
        const bool control = (c < 0x20 && c != U'\n') || (c >= 0x7F && c <= 0x9F);
        const bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (!control && !bidi) kept.push_back(c);
    }
    return graphemes::toUtf8(kept);
}

}  // namespace vorenta::cli
