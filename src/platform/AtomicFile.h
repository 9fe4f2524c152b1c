#pragma once
// Whole-file writes that never leave a half-written file behind, and the "keep aside" rule for
// stores whose file cannot be read: the unreadable file is renamed, never overwritten.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace vorenta {

// Who may read a file that a write creates. A file that exists keeps its own mode (and owner,
// where the process may set it) on every rewrite, whatever is asked here.
enum class NewFileAccess {
    everyone,   // 0666 less the umask: exports and files the user hands on
    ownerOnly,  // 0600: stores holding personal data (voice prints, the user's words)
};

// The code of the "FileWrite" error raised when the target is something other than a regular
// file or a new name (a device, a FIFO, a socket, a folder). Other failures carry the errno.
inline constexpr int kWriteTargetRefusedCode = -1;

// A failed whole-file write: domain "FileWrite", the errno or kWriteTargetRefusedCode as code,
// the description "ファイルを書き込めません: <path>（<reason>）". Callers that word their own
// message ("文字起こしを保存できません: …") take the path and the reason from here.
class FileWriteError : public VorentaError {
public:
    FileWriteError(std::filesystem::path path, int code, std::string reason);
    const std::filesystem::path& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path path_;
    std::string reason_;
};

// Writes `contents` to `path` through a temporary file in the target's folder: write, flush,
// fsync, rename. Creates the parent folder.
//
// Only a regular file or a new name is ever replaced. A symbolic link is followed (chains too)
// and the file it points at is written; the link itself stays. A device, FIFO, socket or folder
// at the target is refused before anything is written.
//
// On failure the previous file is untouched, the temporary file is removed, and a
// FileWriteError is thrown, its reason in the user's words (disk full, read-only place, no
// permission, a device, …).
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         NewFileAccess access = NewFileAccess::everyone);

// Reads a whole file. Returns false (and leaves `out` empty) when it cannot be read.
bool readWholeFile(const std::filesystem::path& path, std::string& out);

// Renames an unreadable file to "<name>.unreadable-<YYYYMMDD-HHMMSS>[-n]" beside it so that a
// later save cannot destroy what the user had. Returns the new path, or an empty path when the
// file does not exist or cannot be renamed.
std::filesystem::path keepAside(const std::filesystem::path& path);

}  // namespace vorenta
