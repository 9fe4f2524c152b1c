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
    // One shortest round-trip conversion gives the digits and the decimal exponent; the fixed
    // layout is then laid out from those digits rather than converted a second time.
    char buf[64];
    const auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = sci.ptr;
    const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<size_t>(end - p)));
    int exponent = 0;
    const char* digitsEnd = e ? e : end;
    if (e) {
        const char* x = e + 1;
        if (*x == '+') ++x;  // from_chars takes a minus sign only
        std::from_chars(x, end, exponent);
    }
    if (value != 0.0 && (exponent < -4 || exponent >= 16)) {
        // to_chars already writes a signed exponent of at least two digits ("1e-05").
        out.append(buf, static_cast<size_t>(end - buf));
        return;
    }
    if (*p == '-') {
        out += '-';
        ++p;
    }
    // The significant digits without the decimal point: "1.2345" → "12345".
    char digits[32];
    size_t n = 0;
    for (const char* q = p; q < digitsEnd; ++q)
        if (*q != '.') digits[n++] = *q;
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(digits, n);
        return;
    }
    const size_t integral = static_cast<size_t>(exponent) + 1;
    if (n <= integral) {
        out.append(digits, n);
        out.append(integral - n, '0');
        out += ".0";
    } else {
        out.append(digits, integral);
        out += '.';
        out.append(digits + integral, n - integral);
    }
}

}  // namespace vorenta
