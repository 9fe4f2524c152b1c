#pragma once
// Whole-file writes that never leave a half-written file behind, and the "keep aside" rule for
// stores whose file cannot be read: the unreadable file is renamed, never overwritten.
#include <filesystem>
#include <string>
#include <string_view>

namespace vorenta {

// Writes `contents` to `path` through a temporary file in the same folder: write, flush, fsync,
// rename. Creates the parent folder. On failure the previous file is untouched, the temporary
// file is removed, and a VorentaError("FileWrite", errno, "ファイルを書き込めません: <path>") is
// thrown.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

// Reads a whole file. Returns false (and leaves `out` empty) when it cannot be read.
bool readWholeFile(const std::filesystem::path& path, std::string& out);

// Renames an unreadable file to "<name>.unreadable-<YYYYMMDD-HHMMSS>[-n]" beside it so that a
// later save cannot destroy what the user had. Returns the new path, or an empty path when the
// file does not exist or cannot be renamed.
std::filesystem::path keepAside(const std::filesystem::path& path);

}  // namespace vorenta
