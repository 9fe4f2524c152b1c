/*
 * Measures UTF-8 text for the editor, decoding scalars with ICU's U8_NEXT. byteOffsetOfUtf16 maps
 * a UTF-16 caret position to a byte offset, foldForSearch lower-cases and composes text for
 * comparison, and splitDisplayWidth weighs East Asian wide scalars double.
 */
#include "editor/EditorText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vorenta::editor {

namespace {

// Next scalar at `i`; malformed bytes come back as negative values and advance by one byte.
UChar32 nextScalar(std::string_view s, size_t& i) {
    UChar32 c;
    const int32_t length = static_cast<int32_t>(s.size());
    int32_t pos = static_cast<int32_t>(i);
    // U8_NEXT advances pos past the scalar and sets c to a negative value on malformed bytes.
    U8_NEXT(s.data(), pos, length, c);
    i = static_cast<size_t>(pos);
    return c;
}

}  // namespace

size_t byteOffsetOfUtf16(std::string_view text, size_t utf16Offset) {
    size_t units = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i;
        const UChar32 c = nextScalar(text, next);
        // For example, with "a😀b" and offset 2 the emoji would reach unit 3, so the loop stops at
        // byte 1, the start of the emoji. A malformed byte counts as one unit.
        const size_t width = (c > 0xFFFF) ? 2 : 1;
        if (units + width > utf16Offset) break;
        units += width;
        i = next;
    }
    return i;
}

std::string foldForSearch(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    // Pure ASCII skips ICU entirely; folding A–Z is then the whole job.
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale avoids language-specific rules such as Turkish dotted i.
    u.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status) && nfc) {
        icu::UnicodeString composed = nfc->normalize(u, status);
        // If normalization fails, the lower-cased text is still returned.
        if (U_SUCCESS(status)) u = composed;
    }
    std::string out;
    u.toUTF8String(out);
    return out;
}

int splitDisplayWidth(std::string_view text) {
    int width = 0;
    for (size_t i = 0; i < text.size();) {
        const UChar32 c = nextScalar(text, i);
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6);
        // A malformed byte (negative c) counts as width 1.
        width += wide ? 2 : 1;
    }
    return width;
}

}  // namespace vorenta::editor
