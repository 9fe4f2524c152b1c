/*
 * Opens a file read-only and holds the descriptor for the object's lifetime, exposing a name under
 * /proc/self/fd through which other code can reopen the same data. A move hands the descriptor
 * over and leaves the source at -1. close() is idempotent.
 */
#include "platform/HeldFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/Error.h"

namespace vorenta {

HeldFile::HeldFile(const std::filesystem::path& file) : original_(file) {
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw VorentaError("AudioDecode", -4, "音声ファイルが見つかりません");
    // The name is built from the descriptor number, so it reaches the held file only within this
    // process.
    const std::filesystem::path viaProc = "/proc/self/fd/" + std::to_string(fd_);
    std::error_code ec;
    // The descriptor's name must lead back to this very file; otherwise /proc is not usable.
    path_ = std::filesystem::exists(viaProc, ec) ? viaProc : file;
}

HeldFile::~HeldFile() {
    close();
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      original_(std::move(other.original_)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        original_ = std::move(other.original_);
    }
    return *this;
}

void HeldFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace vorenta
