/*
 * Generates random UUIDs as upper-case text through libuuid and checks whether a string has the
 * 8-4-4-4-12 hexadecimal layout.
 */
#include "platform/Uuid.h"

#include <uuid/uuid.h>

#include <cctype>

namespace vorenta {

std::string makeUuid() {
    uuid_t raw;
    uuid_generate_random(raw);
    // Room for the 36 characters plus the terminating null that uuid_unparse_upper writes.
    char text[37];
    uuid_unparse_upper(raw, text);
    return std::string(text, 36);
}

bool isUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        // Offsets 8, 13, 18 and 23 are the dashes of the 8-4-4-4-12 form; all other offsets must
        // be hex digits.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

}  // namespace vorenta
