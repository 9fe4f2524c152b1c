/*
 * Wraps one compiled ICU RegexPattern behind Impl. Each query builds its own RegexMatcher over a
 * UnicodeString of the input, so the pattern itself is only read after construction. Only the
 * constructor throws. During matching, an ICU error reads as "no match", and replaceAll() returns
 * the text unchanged. The UTF-16 methods alias the caller's buffer instead of converting it, and
 * their offsets refer to that buffer.
 */
#include "platform/TextRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "platform/Error.h"

namespace vorenta {

// Owns the compiled pattern, which is set for every successfully constructed object.
struct TextRegex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

// Copies the converted units out of the UnicodeString, which is released on return.
std::u16string toUtf16(std::string_view text) {
    icu::UnicodeString u = fromUtf8(text);
    return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()),
                          static_cast<std::size_t>(u.length()));
}

std::string fromUtf16(std::u16string_view text) {
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.data()),
                         static_cast<int32_t>(text.size()));
    return toUtf8(u);
}

TextRegex::TextRegex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe;
    // No flags are passed, so matching is case-sensitive and "." does not cross line ends. pe
    // receives ICU's parse position, which is not reported.
    impl_->pattern.reset(icu::RegexPattern::compile(fromUtf8(pattern), 0, pe, status));
    if (U_FAILURE(status) || !impl_->pattern)
        throw VorentaError(
            "TextRegex", status,
            "正規表現が不正です: " + std::string(pattern) + " (" + u_errorName(status) + ")");
}

TextRegex::~TextRegex() = default;
TextRegex::TextRegex(TextRegex&&) noexcept = default;
TextRegex& TextRegex::operator=(TextRegex&&) noexcept = default;

bool TextRegex::search(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = fromUtf8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) return false;
    // find() looks for a match anywhere, whereas matchesWhole() uses matches(), which needs the
    // match to span the whole input.
    return m->find(status) && U_SUCCESS(status);
}

bool TextRegex::matchesWhole(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = fromUtf8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) return false;
    return m->matches(status) && U_SUCCESS(status);
}

std::string TextRegex::replaceAll(std::string_view text, std::string_view replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = fromUtf8(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    // If no matcher can be made, the input comes back unchanged.
    if (U_FAILURE(status)) return std::string(text);
    // Quote the replacement so that "$" and "\" in it are taken literally.
    icu::UnicodeString rep = fromUtf8(replacement);
    icu::UnicodeString quoted;
    for (int32_t i = 0; i < rep.length(); ++i) {
        // Example: the replacement "$1\" becomes "\$1\\", so ICU inserts "$1\" literally instead
        // of reading a group reference.
        if (rep[i] == u'$' || rep[i] == u'\\') quoted.append(u'\\');
        quoted.append(rep[i]);
    }
    icu::UnicodeString out = m->replaceAll(quoted, status);
    if (U_FAILURE(status)) return std::string(text);
    return toUtf8(out);
}

bool TextRegex::findFrom(const std::u16string& utf16, std::size_t from, Match& out) const {
    if (from > utf16.size()) return false;
    UErrorCode status = U_ZERO_ERROR;
    // This constructor aliases utf16 read-only, without copying it, which is valid because the
    // matcher lives only within this call.
    icu::UnicodeString u(false, reinterpret_cast<const UChar*>(utf16.data()),
                         static_cast<int32_t>(utf16.size()));
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) return false;
    // from may equal the length, so an empty match at the very end is still found.
    if (!m->find(static_cast<int64_t>(from), status) || U_FAILURE(status)) return false;
    // start and end are in UTF-16 units of utf16.
    out.begin = static_cast<std::size_t>(m->start(status));
    out.end = static_cast<std::size_t>(m->end(status));
    return U_SUCCESS(status);
}

std::vector<TextRegex::Match> TextRegex::findAll(const std::u16string& utf16,
                                                 std::size_t from) const {
    std::vector<Match> out;
    if (from > utf16.size()) return out;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u(false, reinterpret_cast<const UChar*>(utf16.data()),
                         static_cast<int32_t>(utf16.size()));
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) return out;
    // The region limits where matches may start to from..end.
    m->region(static_cast<int64_t>(from), static_cast<int64_t>(utf16.size()), status);
    // Look-around must see the text outside the region, as a search "from" a position does.
    m->useTransparentBounds(true);
    // With non-anchoring bounds, "^" and "$" match only at the real ends of the text, not at from.
    m->useAnchoringBounds(false);
    // The loop stops at the first failed search or ICU error, and matches found before it are
    // kept.
    while (m->find(status) && U_SUCCESS(status)) {
        out.push_back(
            {static_cast<std::size_t>(m->start(status)), static_cast<std::size_t>(m->end(status))});
    }
    return out;
}

}  // namespace vorenta
