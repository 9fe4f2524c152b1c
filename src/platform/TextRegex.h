#pragma once
// ICU regular expressions over UTF-8 strings, with look-around. Offsets in results are UTF-16
// code units, as ICU counts them. Thread: a TextRegex may be shared for reading by several
// threads; each call makes its own matcher.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorenta {

class TextRegex {
public:
    // Compiles `pattern` (ICU syntax, no flags). Raises VorentaError("TextRegex", status, …) when
    // the pattern is invalid.
    explicit TextRegex(std::string_view pattern);
    ~TextRegex();
    TextRegex(TextRegex&&) noexcept;
    TextRegex& operator=(TextRegex&&) noexcept;

    // True when some part of `text` matches.
    bool search(std::string_view text) const;
    // True when the whole of `text` matches.
    bool matchesWhole(std::string_view text) const;
    // `text` with every match replaced by `replacement` (taken literally).
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

    struct Match {
        std::size_t begin = 0;  // UTF-16 code units
        std::size_t end = 0;
    };
    // Every match in `utf16` from `from` on, in order (an empty match advances by one unit).
    std::vector<Match> findAll(const std::u16string& utf16, std::size_t from = 0) const;
    // The first match starting at or after `from`, or none.
    bool findFrom(const std::u16string& utf16, std::size_t from, Match& out) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// UTF-8 <-> UTF-16 conversions (invalid input becomes U+FFFD).
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

}  // namespace vorenta
