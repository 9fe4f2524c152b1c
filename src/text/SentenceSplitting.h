#pragma once
// Cutting a transcript text into sentence pieces. Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace vorenta {

// The pieces of `text`, each trimmed of space separators and tabs, empty pieces dropped.
// Text with a wide (CJK, kana, full-width) character is cut after 。？！…!? (a closing bracket
// right after stays with its sentence) and, when `splitAtComma`, after 、 when both the piece so
// far and the stretch up to the next 、 or sentence end hold at least `minLength` characters.
// Other text is cut at white space after . ! ? and, when `splitAtComma`, after a comma followed by
// white space when both sides reach `minLength` UTF-16 units; line breaks always cut there.
std::vector<std::string> splitSentences(std::string_view text, bool splitAtComma, int minLength);

}  // namespace vorenta
