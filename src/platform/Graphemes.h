#pragma once
// Extended grapheme clusters ("characters" as a reader counts them) and UTF-16 counting, by ICU.
// Thread: any; each thread keeps its own break iterator.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorenta::graphemes {

// The grapheme clusters of `text`, in order, each as its UTF-8 bytes.
std::vector<std::string> split(std::string_view text);

// Number of grapheme clusters of `text`.
std::size_t count(std::string_view text);

// Byte offsets of the cluster boundaries of `text`: 0, …, text.size() (count + 1 values).
std::vector<std::size_t> boundaries(std::string_view text);

// Number of UTF-16 code units of `text`.
std::size_t utf16Length(std::string_view text);

// The Unicode scalars of `text` (each malformed sequence becomes one U+FFFD).
std::u32string scalars(std::string_view text);
// UTF-8 of `s`.
std::string toUtf8(std::u32string_view s);

// One code per grapheme cluster of `text`, so that characters compare as numbers: a cluster of
// one scalar is that scalar; a longer cluster is a 31-bit hash of its bytes with the top bit set
// (distinct clusters collide with negligible probability).
std::u32string clusterCodes(std::string_view text);

// True for a space separator (general category Zs, U+3000 included) or the tab U+0009.
bool isSpaceOrTab(char32_t c);

// `text` without space separators and tabs at either end; line breaks stay.
std::string trimSpacesAndTabs(std::string_view text);
// `text` without white space (Unicode White_Space, line breaks included) at either end.
std::string trimWhitespace(std::string_view text);

}  // namespace vorenta::graphemes
