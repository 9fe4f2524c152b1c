#include "export/JSONText.h"

#include <charconv>
#include <cstring>

namespace vorenta {

void appendEscapedJSON(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Copy the plain run in one go: most texts have no character to escape at all.
        out.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(esc, 6);
            }
        }
    }
    out.append(text.data() + runStart, text.size() - runStart);
}

void appendShortestDouble(std::string& out, double value) {
    char buf[64];
    // The shortest round-tripping digits come from to_chars; its scientific form tells the
    // decimal exponent that picks between the fixed and the exponent layout.
    auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', sci.ptr - buf));
    int exponent = 0;
    if (e) {
        const char* digits = e + 1;
        if (*digits == '+') ++digits;  // from_chars takes a minus sign only
        std::from_chars(digits, sci.ptr, exponent);
    }
    if (value != 0.0 && (exponent < -4 || exponent >= 16)) {
        // to_chars already writes a signed exponent of at least two digits ("1e-05").
        out.append(buf, sci.ptr);
        return;
    }
    auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    out.append(buf, fixed.ptr);
    if (!std::memchr(buf, '.', fixed.ptr - buf)) out += ".0";
}

}  // namespace vorenta
