#pragma once
// Text from outside (an update feed, a server) made safe to print on a terminal.
#include <string>
#include <string_view>

namespace vorenta::cli {

// `text` without control characters that a terminal acts on: C0 controls other than the line
// feed (a tab becomes a space), DEL, C1 controls and the bidirectional embedding, override and
// isolate marks. Malformed UTF-8 becomes U+FFFD, so no stray byte reaches the terminal either.
std::string printableText(std::string_view text);

}  // namespace vorenta::cli
