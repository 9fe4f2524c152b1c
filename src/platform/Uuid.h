#pragma once
#include <string>

namespace vorenta {

// A new random UUID in its upper-case 36-character form ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
std::string makeUuid();

// True when `s` is a UUID in the 8-4-4-4-12 hexadecimal form (either case).
bool isUuid(const std::string& s);

}  // namespace vorenta
