#pragma once
// What the user is told when a file cannot be read or written: the system's words for the
// reason behind an errno value (disk full, read-only place, no permission, …), so a message
// names what is wrong with the file or the place instead of only the path.
#include <string>

namespace vorenta {

// A short Japanese reason for `err` (an errno value). Unknown values fall back to the C
// library's text with the number, never an empty string.
std::string fileErrorReason(int err);

}  // namespace vorenta
