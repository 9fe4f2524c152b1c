#pragma once
// SHA-256 of files, as lowercase hex, for verifying downloaded and imported model files.
#include <string>

namespace vorenta::models {

// The SHA-256 of everything readable from `fd` (read from its current position to the end).
// Throws VorentaError("FileRead", errno, …) when reading fails; `what` names the file in it.
std::string sha256OfDescriptor(int fd, const std::string& what);

// Whether `text` is 64 hex digits (either case).
bool isSha256Hex(const std::string& text);

}  // namespace vorenta::models
